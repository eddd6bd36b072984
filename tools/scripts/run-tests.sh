#!/usr/bin/env bash
# Builds Wavora and runs the whole test suite twice: a normal build, then an
# AddressSanitizer + UndefinedBehaviorSanitizer build; then the multi-threaded tests under
# ThreadSanitizer; then the Windows cross-build and the effects compiled with Microsoft's compiler.
# Exits non-zero on any failure.
set -uo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$ROOT" || exit 1

bash tools/scripts/install-deps.sh || exit 1

JOBS="$(nproc)"
status=0

# ccache: paths under the checkout are hashed relative to it, so a fresh clone in another folder
# (CI's) reuses what an earlier build of the same sources compiled.
export CCACHE_BASEDIR="$ROOT"
export CCACHE_NOHASHDIR=1

run_suite() {
  local name="$1"; shift
  local dir="build/$name"
  echo "=== [$name] configure"
  cmake -S . -B "$dir" -G Ninja -DWAVORA_WERROR=ON "$@" >"$dir.configure.log" 2>&1 \
    || { cat "$dir.configure.log"; return 1; }
  echo "=== [$name] build"
  cmake --build "$dir" -j "$JOBS" || return 1
  echo "=== [$name] test"
  ctest --test-dir "$dir" -j "$JOBS" --output-on-failure --timeout 600 && return 0
  # LeakSanitizer's own tracer now and then crashes while it stops a process's threads at exit
  # (Mesa's worker threads among them); that is the tool failing, not a leak found. Only then are
  # the failed tests run once more, one at a time, and must pass.
  if grep -q "LeakSanitizer has encountered a fatal error" "$dir/Testing/Temporary/LastTest.log"; then
    echo "=== [$name] LeakSanitizer itself crashed; running the failed tests again"
    ctest --test-dir "$dir" --rerun-failed --output-on-failure --timeout 600 && return 0
    # Some processes make the tracer crash every time, on a stale dynamic-TLS entry of a module the
    # loader has unloaded. Those tests run once more with thread-local storage not scanned as
    # roots: that can only report more, never less, so the loader's and the graphics driver's own
    # blocks are suppressed; leaks of the library, its tests and the stand-ins still fail.
    if grep -q "LeakSanitizer has encountered a fatal error" "$dir/Testing/Temporary/LastTest.log"; then
      echo "=== [$name] LeakSanitizer's tracer crashed again; those tests run without TLS roots"
      LSAN_OPTIONS="use_tls=0:suppressions=$ROOT/tools/scripts/lsan-no-tls-suppressions.txt" \
        ctest --test-dir "$dir" --rerun-failed --output-on-failure --timeout 600 && return 0
    fi
  fi
  return 1
}

# run_targets <name> <targets> <ctest regex> [cmake options...]: configures like run_suite but
# builds only the given targets (space-separated) and runs only the matching tests.
run_targets() {
  local name="$1" targets="$2" regex="$3"; shift 3
  local dir="build/$name"
  echo "=== [$name] configure"
  cmake -S . -B "$dir" -G Ninja -DWAVORA_WERROR=ON "$@" >"$dir.configure.log" 2>&1 \
    || { cat "$dir.configure.log"; return 1; }
  echo "=== [$name] build"
  # shellcheck disable=SC2086
  cmake --build "$dir" -j "$JOBS" --target $targets || return 1
  echo "=== [$name] test"
  ctest --test-dir "$dir" -R "$regex" --output-on-failure --timeout 600 || return 1
}

mkdir -p build
# Xvfb for the tests that need an X display (the sample programs); the library's own GL tests
# run headless through EGL.
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null 2>&1; then
  Xvfb :97 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  XVFB_PID=$!
  export DISPLAY=:97
  trap 'kill $XVFB_PID 2>/dev/null' EXIT
  sleep 1
fi

# Where no CUDA toolkit is installed, every build uses the one set of toolkit wheels.
CUDA_PIP_DIR=(-DWAVORA_CUDA_PIP_DIR="$ROOT/build/cuda-toolkit")
# Debug information as line tables only (-g1): the sanitizers' reports and backtraces still name
# every function, file and line, and the builds spend about a third less time compiling at -O2
# (a tenth at -O0) than with full debug information, which no stage here uses.
LINE_TABLES=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
  -DCMAKE_CXX_FLAGS_DEBUG="-g1" -DCMAKE_C_FLAGS_DEBUG="-g1")

run_suite release -DCMAKE_BUILD_TYPE=RelWithDebInfo "${LINE_TABLES[@]}" "${CUDA_PIP_DIR[@]}" || status=1

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
run_suite asan -DCMAKE_BUILD_TYPE=Debug -DWAVORA_SANITIZE=address,undefined -DWAVORA_BUILD_BENCH=OFF \
  "${LINE_TABLES[@]}" "${CUDA_PIP_DIR[@]}" || status=1

# ThreadSanitizer over the tests that use the library from several threads.
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
run_targets tsan "OceanThreadTest" "^OceanThreads\\." -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DWAVORA_SANITIZE=thread -DWAVORA_BUILD_BENCH=OFF -DWAVORA_BUILD_SAMPLES=OFF "${LINE_TABLES[@]}" \
  "${CUDA_PIP_DIR[@]}" || status=1

# The Windows cross-build: the library and the Direct3D sample programs compiled for 32-bit Windows
# with MinGW-w64 against the real Windows headers (no tests run; nothing of it executes here).
echo "=== [mingw] configure"
if cmake -S . -B build/mingw -G Ninja -DWAVORA_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
     -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake -DWAVORA_BUILD_TESTS=OFF \
     -DWAVORA_BUILD_BENCH=OFF -DWAVORA_BUILD_SAMPLES=ON "${LINE_TABLES[@]}" >build/mingw.configure.log 2>&1; then
  echo "=== [mingw] build"
  cmake --build build/mingw -j "$JOBS" || { echo "Windows cross-build: FAILED"; status=1; }
else
  cat build/mingw.configure.log
  echo "Windows cross-build: configure FAILED"
  status=1
fi

# Every effect and shader the library and the samples load, compiled with Microsoft's HLSL compiler
# under Wine as the Direct3D families compile them (and the stand-in compiler's verdicts checked
# against it), from the release build.
bash tools/scripts/check-effects.sh build/release || status=1

if [ "$status" -ne 0 ]; then
  echo "Wavora test suite: FAILED"
else
  echo "Wavora test suite: all builds passed"
fi
exit "$status"
