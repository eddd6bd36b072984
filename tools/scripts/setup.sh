#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine for Wavora: installs the dependencies, builds everything
# (library, tests, benchmarks, samples, resources) and runs the main job.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$ROOT"

bash tools/scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/release -j "$(nproc)"
echo "Build finished: build/release"
