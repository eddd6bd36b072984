# Cross-compiling Wavora for 32-bit Windows with MinGW-w64 (Debian package g++-mingw-w64-i686).
#
#   cmake -S . -B build/mingw -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake \
#         -DWAVORA_BUILD_TESTS=OFF -DWAVORA_BUILD_BENCH=OFF -DWAVORA_BUILD_SAMPLES=ON
#
# (WAVORA_BUILD_SAMPLES=ON compiles the Direct3D sample programs; the OpenGL ones are left out.)
#
# The posix thread model is used: the default win32 model of MinGW-w64 has no std::mutex or
# std::thread. Everything is linked statically, so that a program needs no MinGW run-time DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(WAVORA_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${WAVORA_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${WAVORA_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${WAVORA_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${WAVORA_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
