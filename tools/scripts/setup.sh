#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine for Wavora: installs the dependencies, builds everything
# (library, tests, benchmarks, samples, resources) and runs the main job (the GlOceanDemo sample).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$ROOT"

bash tools/scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/release -j "$(nproc)"
echo "Build finished: build/release"

# The main job: the OpenGL sample GlOceanDemo, in a window on the user's display when there is one,
# under Xvfb otherwise, for a short run that saves a screenshot.
bash tools/scripts/run-samples.sh --demo --build-dir build/release
