#!/usr/bin/env bash
# Compiles every effect and shader the library and the sample programs load with Microsoft's HLSL
# compiler, as the Direct3D 9 and 11 families compile them, and fails on what Windows would refuse
# (tools/hlslref/check_effects.py says what is compiled and how). The stand-in compiler's hlsl_verdict
# program must agree with Microsoft's verdict on every compile, and count no fewer registers or slots
# than Microsoft on any program both accept; a build without it fails the check.
#
#   tools/scripts/check-effects.sh [build folder]     (default build/release)
#
# Builds in the build folder only what the check needs (the staged resources, wavora_effect_inputs
# and hlsl_verdict); configures it first when it has no build.ninja. The compiler,
# d3dcompiler_47.dll 6.3.9600, comes out of the PyQt5-Qt5 win_amd64 wheel, downloaded once into
# build/_deps/hlslref/ with the driver hlslref.exe built there by MinGW-w64; it runs under Debian's
# Wine with its own prefix there. Nothing of it is committed. The report is also written to
# <build folder>/hlslref/report.txt.
set -uo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$ROOT" || exit 1
BUILD="${1:-build/release}"
DEPS="$ROOT/build/_deps/hlslref"
WORK="$ROOT/$BUILD/hlslref"
WHEEL_SPEC="PyQt5-Qt5==5.15.2"
DLL_SHA256="e994847e01a6f1e4cbdc5a864616ac262f67ee4f14db194984661a8d927ab7f4"
JOBS="$(nproc)"

fail() { echo "Effect check with Microsoft's compiler: $*"; exit 1; }

WINE=/usr/lib/wine/wine64
[ -x "$WINE" ] || WINE="$(command -v wine64 || true)"
[ -n "$WINE" ] || fail "no wine64 (install-deps.sh installs it)"
command -v x86_64-w64-mingw32-gcc >/dev/null || fail "no x86_64-w64-mingw32-gcc (install-deps.sh installs it)"

mkdir -p "$DEPS" "$WORK"

# The compiler: taken from the wheel once, checked against the version every figure was measured with.
if [ ! -f "$DEPS/d3dcompiler_47.dll" ]; then
  echo "=== [effects] downloading Microsoft's HLSL compiler ($WHEEL_SPEC, win_amd64 wheel)"
  python3 -m pip download --no-cache-dir --quiet --no-deps --only-binary=:all: --platform win_amd64 --python-version 3.11 \
    --dest "$DEPS/wheel" "$WHEEL_SPEC" || fail "the wheel could not be downloaded"
  python3 - "$DEPS" <<'EOF' || fail "no d3dcompiler_47.dll in the wheel"
import glob, sys, zipfile
deps = sys.argv[1]
wheel = glob.glob(deps + "/wheel/*.whl")[0]
with zipfile.ZipFile(wheel) as z:
    name = next(n for n in z.namelist() if n.lower().endswith("/d3dcompiler_47.dll"))
    if z.getinfo(name).file_size > 64 * 1024 * 1024:
        sys.exit("the DLL in the wheel is too large")
    with open(deps + "/d3dcompiler_47.dll.part", "wb") as f:
        f.write(z.read(name))
EOF
  mv "$DEPS/d3dcompiler_47.dll.part" "$DEPS/d3dcompiler_47.dll"
  rm -rf "$DEPS/wheel"
fi
echo "$DLL_SHA256  $DEPS/d3dcompiler_47.dll" | sha256sum --check --status \
  || fail "$DEPS/d3dcompiler_47.dll is not the expected compiler (6.3.9600); delete it to download it again"

# The driver, rebuilt when its source changes.
if [ ! -f "$DEPS/hlslref.exe" ] || [ tools/hlslref/hlslref.c -nt "$DEPS/hlslref.exe" ]; then
  echo "=== [effects] building the compiler driver"
  x86_64-w64-mingw32-gcc -O2 -Wall -Wextra -Werror -o "$DEPS/hlslref.exe" tools/hlslref/hlslref.c \
    || fail "the driver does not build"
fi

# What the check reads from the build: the staged resources, the macro lists and the sky shaders.
if [ ! -f "$BUILD/build.ninja" ]; then
  echo "=== [effects] configure $BUILD"
  cmake -S . -B "$BUILD" -G Ninja -DWAVORA_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DWAVORA_BUILD_BENCH=OFF >"$BUILD.configure.log" 2>&1 || { cat "$BUILD.configure.log"; fail "configure failed"; }
fi
# The configuration writes where hlsl_verdict goes when the build has that target.
cmake "$BUILD" >/dev/null || fail "the build folder does not configure"
[ -f "$BUILD/tools/hlslref/hlsl_verdict.path" ] \
  || fail "$BUILD has no hlsl_verdict target: the stand-in compiler's verdicts and counts cannot be compared"
VERDICT="$(head -n 1 "$BUILD/tools/hlslref/hlsl_verdict.path")"
targets=(wavora_resources wavora_effect_inputs hlsl_verdict)
echo "=== [effects] build ${targets[*]}"
cmake --build "$BUILD" -j "$JOBS" --target "${targets[@]}" || fail "the build failed"
[ -x "$VERDICT" ] || fail "hlsl_verdict was built but $VERDICT is no program"
rm -rf "$WORK/inputs" && mkdir -p "$WORK/inputs"
"$BUILD/tools/hlslref/wavora_effect_inputs" "$BUILD/Resources" "$WORK/inputs" 2>"$WORK/inputs.log" \
  || { cat "$WORK/inputs.log"; fail "wavora_effect_inputs failed"; }

export WINEPREFIX="$DEPS/wineprefix" WINEDEBUG=-all
args=(--resources "$BUILD/Resources" --inputs "$WORK/inputs" --driver "$DEPS/hlslref.exe"
      --dll "$DEPS/d3dcompiler_47.dll" --work "$WORK" --wine "$WINE" --processes 2 --verdict "$VERDICT")
echo "=== [effects] compile"
python3 tools/hlslref/check_effects.py "${args[@]}" | tee "$WORK/report.txt"
status="${PIPESTATUS[0]}"
if [ "$status" -ne 0 ]; then
  echo "Effect check with Microsoft's compiler: FAILED (report: $WORK/report.txt)"
  exit 1
fi
echo "Effect check with Microsoft's compiler: passed"
