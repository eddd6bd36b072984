#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Wavora needs.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  libfftw3-dev zlib1g-dev
  libgl-dev libegl-dev libgl1-mesa-dri libegl-mesa0 libglx-mesa0 libglu1-mesa-dev libglew-dev freeglut3-dev
  libx11-dev libxtst-dev xvfb x11-utils x11-apps xdotool imagemagick
  ocl-icd-opencl-dev opencl-headers pocl-opencl-icd libclfft-dev
  python3 python3-venv python3-pip
  g++-mingw-w64-i686
  wine64 gcc-mingw-w64-x86-64
  glslang-dev glslang-tools spirv-tools libspirv-cross-c-shared-dev
  libpng-dev libjpeg62-turbo-dev
)

export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${PACKAGES[@]}" >/dev/null
# Intel IPP (the IPP FFT plug-in) comes from its pip wheels into build/_deps/ipp, installed by the
# build's configuration (tools/scripts/install-ipp.sh), not from Debian.
echo "Dependencies installed."
