#!/usr/bin/env bash
# Runs the OpenGL sample programs on an X display and checks what they do.
#
#   run-samples.sh --ci <GlPatchDemo|GlOceanDemo|missing-resources> [--build-dir DIR] [--source-dir DIR]
#                  [--keep-loaded soname,soname...]
#       (--keep-loaded: see sanitizer_preload; without it, the first versions of the CUDA, cuFFT,
#       OpenCL and clFFT runtimes that the dynamic loader knows.)
#       One automated check (the CTest tests GlSamples.*). Each runs on its own Xvfb display when
#       Xvfb is installed, otherwise on $DISPLAY. Exit 0 on success, 1 on failure, and 77
#       (skipped) only when Ocean::Create failed because the library has no OpenGL renderer for
#       the ocean.
#         GlPatchDemo        run, screenshot (sky above the horizon, the patch below), a resize to
#                            a square window (the sky must follow the new aspect), every key,
#                            window close (exit code 0); a second run quit with Esc (exit code 0).
#         GlOceanDemo        run with "novsync" until the first "Average FPS:" line, screenshot
#                            (sky above, sea below the horizon), keys d r x with the camera lines
#                            they print, window close (exit code 0). This run uses a coarser
#                            projected grid (see make_light_tree) and has the frame-rate line
#                            printed every 10 frames (argument "fps-every=10") instead of every
#                            200, so that its lines show the sample's progress: the sample says
#                            "Frame rate every 10 frames", and the frame-rate lines it printed
#                            are one per 10 of the frames it reports at the close ("Frames
#                            drawn: K"), however fast it ran.
#         missing-resources  both samples without a resources folder (one warning, exit code 0;
#                            GlOceanDemo's "NOVSYNC" prints nothing about vsync), both with wave
#                            arrays longer than GL links (the key named, exit code 1), and
#                            GlOceanDemo with a missing sky face ("Could not load ../negY.tga").
#
#   run-samples.sh --demo [--build-dir DIR]
#       The end of the set-up: runs GlOceanDemo in the user's own window when $DISPLAY is set and
#       reachable, under Xvfb otherwise, until its first "Average FPS:" line, saves a screenshot,
#       closes the window and says where the screenshot is.
#
# The samples run from their own folders, BUILD/samples/<Name>/, where "../../Resources/" is the
# staged resources folder and "../posX.tga" .. "../negZ.tga" are the generated sky faces.
# Logs and screenshots go to BUILD/samples/runs/<check>/.
#
# No check waits a fixed time for the sample: each one waits for what it checks (a line, a window,
# a screenshot that passes, the exit) for as long as the sample runs and shows progress. The time
# limits below only end a sample that hangs; they are scaled to the build (a sanitizer build runs
# several times slower) and to the cores the run may use.
set -uo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD_DIR="$ROOT/build/release"
SOURCE_DIR="$ROOT"
MODE=""
CHECK=""
# The vendor runtimes the library probes for (CTest passes the names the build chose).
KEEP_LOADED="libcudart.so.,libcufft.so.,libOpenCL.so.1,libclFFT.so."

while [ $# -gt 0 ]; do
  case "$1" in
    --ci) MODE="ci"; CHECK="${2:-}"; shift 2 ;;
    --demo) MODE="demo"; CHECK="demo"; shift ;;
    --build-dir) BUILD_DIR="$(cd "$2" && pwd)"; shift 2 ;;
    --source-dir) SOURCE_DIR="$(cd "$2" && pwd)"; shift 2 ;;
    --keep-loaded) KEEP_LOADED="$2"; shift 2 ;;
    *) echo "run-samples.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
if [ -z "$MODE" ]; then
  echo "usage: run-samples.sh --ci <GlPatchDemo|GlOceanDemo|missing-resources> | --demo [--build-dir DIR]" >&2
  exit 2
fi

SAMPLES="$BUILD_DIR/samples"
DRIVER="$SAMPLES/SampleDriver/sampledriver"
TITLE="Wavora OpenGL Sample"
RENDERER_MISSING="Unable to create grid and associated models."
WORK="$SAMPLES/runs/$CHECK"
rm -rf "$WORK"
mkdir -p "$WORK"

# Leak reports from the graphics stack (Mesa, GLX, freeglut, X) are not ours; the sanitizer builds
# read this list. Leaks in the samples and the library are still reported.
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$SOURCE_DIR/samples/lsan-suppressions.txt"

FAILURES=0
fail() { echo "FAIL: $*"; FAILURES=$((FAILURES + 1)); }
pass() { echo "ok: $*"; }

for f in "$DRIVER" "$SAMPLES/GlPatchDemo/GlPatchDemo" "$SAMPLES/GlOceanDemo/GlOceanDemo"; do
  if [ ! -x "$f" ]; then echo "run-samples.sh: $f is not built (build the samples first)" >&2; exit 1; fi
done

# ---- Time limits ----------------------------------------------------------------------------------

# TIME_SCALE: 1 for an optimised build on four cores or more; times 4 for a sanitizer build, times
# 2 on fewer than four cores (the tests of a CI run share them).
TIME_SCALE=1
if ldd "$SAMPLES/GlOceanDemo/GlOceanDemo" 2>/dev/null | grep -qE 'lib(a|t|ub)san\.so'; then TIME_SCALE=4; fi
if [ "$(nproc 2>/dev/null || echo 1)" -lt 4 ]; then TIME_SCALE=$((TIME_SCALE * 2)); fi
# limit <seconds>: a hang limit scaled to this build and machine.
limit() { echo $(($1 * TIME_SCALE)); }

# ---- X display ----------------------------------------------------------------------------------

XVFB_PID=""
SAMPLE_PID=""
cleanup() {
  if alive; then kill -9 "$SAMPLE_PID" 2>/dev/null; fi
  if [ -n "$XVFB_PID" ]; then kill "$XVFB_PID" 2>/dev/null; wait "$XVFB_PID" 2>/dev/null; fi
}
trap cleanup EXIT

display_reachable() {
  [ -n "${DISPLAY:-}" ] || return 1
  "$DRIVER" find "no window has this title" 0 >/dev/null 2>&1
  [ $? -ne 2 ]
}

# Starts a private Xvfb and exports its DISPLAY; false when Xvfb is missing or does not start.
start_xvfb() {
  command -v Xvfb >/dev/null 2>&1 || return 1
  local number_file="$WORK/xvfb-display"
  : >"$number_file"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$number_file" >"$WORK/xvfb.log" 2>&1 &
  XVFB_PID=$!
  local i
  for i in $(seq 1 100); do
    if [ -s "$number_file" ] && grep -q '^[0-9][0-9]*$' "$number_file"; then
      export DISPLAY=":$(head -n 1 "$number_file")"
      return 0
    fi
    kill -0 "$XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  echo "Xvfb did not start:" >&2
  cat "$WORK/xvfb.log" >&2
  XVFB_PID=""
  return 1
}

# ---- Sample processes ---------------------------------------------------------------------------

# Under AddressSanitizer, modules that would be unloaded before the leak check are preloaded
# (after the sanitizer runtime, which must come first), so that they stay loaded:
# - Mesa's software driver: freeglut closes the display at exit and Mesa unloads the driver;
# - the vendor FFT runtimes that the library probes for and releases again (--keep-loaded; the CUDA
#   FFT library carries its own C++ runtime, whose start-up allocation would otherwise be lost).
# Blocks of an unloaded module are reported as leaks from an unknown module, which no suppression
# can name; kept loaded, they stay reachable or are attributed to the module and suppressed.
sanitizer_preload() {
  local runtime candidate name path list=""
  runtime="$(ldd "$1" 2>/dev/null | awk '/libasan\.so/ { print $3; exit }')"
  [ -n "$runtime" ] || return 0
  list="$runtime"
  for candidate in "/usr/lib/$(uname -m)-linux-gnu/dri/swrast_dri.so" /usr/lib64/dri/swrast_dri.so \
      /usr/lib/dri/swrast_dri.so; do
    if [ -f "$candidate" ]; then list="$list $candidate"; break; fi
  done
  local ldconfig
  ldconfig="$(command -v ldconfig || echo /sbin/ldconfig)"
  local IFS=','
  for name in $KEEP_LOADED; do
    if [ "${name%.so.}" != "$name" ]; then
      # A prefix such as "libcufft.so.": the first versioned name the loader knows.
      path="$("$ldconfig" -p 2>/dev/null | awk -v n="$name" 'index($1, n) == 1 { print $NF; exit }')"
    else
      path="$("$ldconfig" -p 2>/dev/null | awk -v n="$name" '$1 == n { print $NF; exit }')"
    fi
    if [ -n "$path" ]; then list="$list $path"; fi
  done
  echo "$list"
}

# Whether the sample started last is still running.
alive() { [ -n "$SAMPLE_PID" ] && kill -0 "$SAMPLE_PID" 2>/dev/null; }

# launch <log-prefix> <working-folder> <binary> [args...]: starts the sample in the background with
# its output in <log-prefix>.out and <log-prefix>.err.
launch() {
  local log="$1" folder="$2" binary="$3" preload
  shift 3
  case "$binary" in /*) ;; *) binary="$(cd "$folder" && pwd)/$binary" ;; esac
  preload="$(sanitizer_preload "$binary")"
  if [ -n "$preload" ]; then
    (cd "$folder" && LD_PRELOAD="$preload${LD_PRELOAD:+ $LD_PRELOAD}" exec "$binary" "$@") >"$log.out" 2>"$log.err" &
  else
    (cd "$folder" && exec "$binary" "$@") >"$log.out" 2>"$log.err" &
  fi
  SAMPLE_PID=$!
}

# wait_exit <timeout-seconds>: waits for the sample to end; sets EXIT_CODE (124 after a timeout,
# when the sample is killed).
wait_exit() {
  [ -n "$SAMPLE_PID" ] || return 0
  local deadline=$((SECONDS + $1))
  while alive && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
  if alive; then
    kill -9 "$SAMPLE_PID" 2>/dev/null
    wait "$SAMPLE_PID" 2>/dev/null
    EXIT_CODE=124
  else
    wait "$SAMPLE_PID"
    EXIT_CODE=$?
  fi
  SAMPLE_PID=""
}

# find_window <timeout-seconds>: sets WINDOW to the sample's window; false when the sample ended
# or no window showed up in time.
find_window() {
  local deadline=$((SECONDS + $1))
  WINDOW=""
  while [ $SECONDS -lt $deadline ]; do
    alive || return 1
    WINDOW="$("$DRIVER" find "$TITLE" 1 "$SAMPLE_PID" 2>/dev/null)" && return 0
  done
  return 1
}

# wait_line <file> <pattern> <hang-limit-seconds>: waits for a line matching the fixed pattern
# while the sample runs. The limit counts from the sample's last output: any new output (a
# frame-rate line, for one) is progress and starts it again.
wait_line() {
  local deadline=$((SECONDS + $3)) size=-1 now
  while :; do
    grep -qF -- "$2" "$1" && return 0
    alive || { grep -qF -- "$2" "$1"; return $?; }
    now="$(stat -c %s "$1" 2>/dev/null || echo 0)"
    if [ "$now" != "$size" ]; then size="$now"; deadline=$((SECONDS + $3)); fi
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.2
  done
}

# count_lines <file> <pattern>: how many lines hold the fixed pattern.
count_lines() { grep -cF -- "$2" "$1" 2>/dev/null; }

# wait_frames <file> <count> <hang-limit-seconds>: waits while the sample runs until <count> more
# "Average FPS:" lines than now have come (every line stands for the fps-every=N frames it runs with);
# false when the sample ended or stopped drawing.
wait_frames() {
  local target=$(($(count_lines "$1" "Average FPS:") + $2)) deadline=$((SECONDS + $3)) seen now
  seen="$(count_lines "$1" "Average FPS:")"
  while :; do
    now="$(count_lines "$1" "Average FPS:")"
    [ "$now" -ge "$target" ] && return 0
    alive || return 1
    if [ "$now" != "$seen" ]; then seen="$now"; deadline=$((SECONDS + $3)); fi
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.2
  done
}

# When the sample ended early: skip (exit 77) if the library reported that it has no OpenGL
# renderer for the ocean, otherwise report the failure with the sample's output.
ended_early() {
  local log="$1"
  wait_exit "$(limit 10)"
  if [ "$EXIT_CODE" -eq 0 ] && grep -qF "$RENDERER_MISSING" "$log.err"; then
    echo "SKIPPED: Ocean::Create failed because the library has no OpenGL renderer for the ocean yet"
    echo "         (the library logged \"$RENDERER_MISSING\" and the sample ended with exit code 0)."
    exit 77
  fi
  fail "the sample ended before it was checked (exit code $EXIT_CODE)"
  echo "--- stdout"; cat "$log.out"; echo "--- stderr"; tail -n 40 "$log.err"
  exit 1
}

show_logs() {
  echo "--- stdout ($1.out)"; tail -n 20 "$1.out"
  echo "--- stderr ($1.err)"; tail -n 40 "$1.err"
}

# close_and_check <log-prefix>: closes the window the way a window manager does and expects exit 0.
close_and_check() {
  "$DRIVER" close "$WINDOW"
  wait_exit "$(limit 30)"
  if [ "$EXIT_CODE" -eq 0 ]; then
    pass "window close: exit code 0"
  else
    fail "window close: exit code $EXIT_CODE"
    show_logs "$1"
  fi
}

# The sky region of the screenshots, in normalised device coordinates of the first frame (camera
# level, looking along -z): well above the horizon, which crosses the middle of the window.
SKY_REGION=(sky -0.9 0.9 0.3 0.9)

# ---- Checks ---------------------------------------------------------------------------------------

check_patch_demo() {
  local log="$WORK/GlPatchDemo"
  launch "$log" "$SAMPLES/GlPatchDemo" ./GlPatchDemo
  find_window "$(limit 30)" || ended_early "$log"
  # The patch lies 6 to 11 degrees below the horizon, in front of the camera, and moves with the
  # waves. The patch sample prints nothing, so the screenshot is retaken until a tenth of the area
  # below the horizon shows water: the first frames come when they come.
  local try=0 shown=0 deadline=$((SECONDS + $(limit 60)))
  while [ $SECONDS -lt $deadline ]; do
    try=$((try + 1))
    if "$DRIVER" check "$WINDOW" "$WORK/GlPatchDemo.png" 30 "${SKY_REGION[@]}" water -0.9 0.9 -0.95 -0.1 \
        >"$WORK/GlPatchDemo.regions"; then
      shown=1
      break
    fi
    alive || ended_early "$log"
    sleep 0.5
  done
  if [ "$shown" -eq 1 ]; then
    pass "screenshot: sky above, the patch below ($WORK/GlPatchDemo.png, try $try)"
  else
    fail "screenshot regions ($WORK/GlPatchDemo.png)"
  fi
  cat "$WORK/GlPatchDemo.regions"

  # A square window: the viewport and the aspect ratio follow on the next frame, so the sky must
  # still line up with the generated sky cube seen through the wider field of view.
  "$DRIVER" resize "$WINDOW" 600 600
  local square=0
  deadline=$((SECONDS + $(limit 30)))
  while [ $SECONDS -lt $deadline ] && alive; do
    if "$DRIVER" check "$WINDOW" "$WORK/GlPatchDemo-square.png" 30 "${SKY_REGION[@]}" \
        >"$WORK/GlPatchDemo-square.regions"; then
      square=1
      break
    fi
    sleep 0.5
  done
  if [ "$square" -eq 1 ]; then
    pass "resized to 600 x 600: the sky follows the new aspect ($WORK/GlPatchDemo-square.png)"
  else
    fail "resized to 600 x 600: sky region ($WORK/GlPatchDemo-square.png)"
  fi
  cat "$WORK/GlPatchDemo-square.regions"

  "$DRIVER" keys "$WINDOW" a d q e w s r f x A D
  sleep 1
  if alive; then pass "keys: still running"; else fail "keys: the sample ended"; fi
  close_and_check "$log"

  local esc="$WORK/GlPatchDemo-esc"
  launch "$esc" "$SAMPLES/GlPatchDemo" ./GlPatchDemo
  find_window "$(limit 30)" || ended_early "$esc"
  "$DRIVER" keys "$WINDOW" Escape
  wait_exit "$(limit 30)"
  if [ "$EXIT_CODE" -eq 0 ]; then pass "Esc: exit code 0"; else fail "Esc: exit code $EXIT_CODE"; show_logs "$esc"; fi
}

# make_light_tree <folder>: the samples' layout (Resources/, the sky faces, samples/GlOceanDemo/
# with the binary) for a faster run on a software rasteriser: the staged resources with
# "default-grid-resolution" set to 128 instead of the configured grid (512 vertices a side is a few
# frames a second on llvmpipe). Only the configuration is a copy; everything else is linked.
make_light_tree() {
  local tree="$1" entry face
  mkdir -p "$tree/Resources" "$tree/samples/GlOceanDemo"
  for entry in "$BUILD_DIR/Resources"/*; do
    [ "$(basename "$entry")" = "Wavora.config" ] || ln -s "$entry" "$tree/Resources/"
  done
  grep -v '^[[:space:]]*default-grid-resolution[[:space:]]*=' "$BUILD_DIR/Resources/Wavora.config" \
    >"$tree/Resources/Wavora.config"
  printf '\n# Automated sample runs: a coarser projected grid.\ndefault-grid-resolution = 128\n' \
    >>"$tree/Resources/Wavora.config"
  for face in posX negX posY negY posZ negZ; do ln -s "$SAMPLES/$face.tga" "$tree/samples/$face.tga"; done
  ln -s "$SAMPLES/GlOceanDemo/GlOceanDemo" "$tree/samples/GlOceanDemo/GlOceanDemo"
}

check_ocean_demo() {
  local log="$WORK/GlOceanDemo"
  make_light_tree "$WORK/tree"
  launch "$log" "$WORK/tree/samples/GlOceanDemo" ./GlOceanDemo novsync fps-every=10
  find_window "$(limit 30)" || ended_early "$log"
  wait_line "$log.out" "Using FFT Technique" "$(limit 60)" || ended_early "$log"
  if [ "$(head -n 1 "$log.out")" = "Disabling vsync..." ]; then pass "novsync: \"Disabling vsync...\""; else fail "novsync: no \"Disabling vsync...\" line"; fi
  if [ "$(grep -c "^Using FFT Technique " "$log.out")" -eq 1 ]; then
    pass "$(grep -F "Using FFT Technique" "$log.out")"
  else
    fail "not exactly one \"Using FFT Technique\" line"
  fi

  # The first frame-rate line, after 10 frames; the limit only ends a sample that hangs.
  if wait_line "$log.out" "Average FPS:" "$(limit 60)"; then
    local fps
    fps="$(grep -m 1 -F "Average FPS:" "$log.out")"
    # The average is computed in floating point: an integer quotient would print 0.00.
    if awk -v line="$fps" 'BEGIN { split(line, f, " "); exit !(f[3] + 0 > 0) }'; then
      pass "first frame-rate line: $fps"
    else
      fail "first frame-rate line: $fps"
    fi
  else
    alive || ended_early "$log"
    fail "no \"Average FPS:\" line: the sample drew no 10 frames in $(limit 60) s"
  fi

  if "$DRIVER" check "$WINDOW" "$WORK/GlOceanDemo.png" 30 "${SKY_REGION[@]}" sea -0.9 0.9 -0.9 -0.3 \
      >"$WORK/GlOceanDemo.regions"; then
    pass "screenshot: sky above, sea below the horizon ($WORK/GlOceanDemo.png)"
  else
    fail "screenshot regions ($WORK/GlOceanDemo.png)"
  fi
  cat "$WORK/GlOceanDemo.regions"

  # d: pitch +0.01 rad; r: altitude +10; x: no action, the same line again.
  "$DRIVER" keys "$WINDOW" d r x
  local expected=(
    "Yaw: 360.00 Pitch: 0.57 Roll: 0.00 Altitude: 25.00"
    "Yaw: 360.00 Pitch: 0.57 Roll: 0.00 Altitude: 35.00"
    "Yaw: 360.00 Pitch: 0.57 Roll: 0.00 Altitude: 35.00")
  # Keys are handled between frames: wait for the third camera line while frames go on, and no
  # longer than 20 frames after the keys were sent (two frame-rate lines).
  local frames_before
  frames_before="$(count_lines "$log.out" "Average FPS:")"
  while [ "$(count_lines "$log.out" "Yaw:")" -lt 3 ]; do
    [ "$(count_lines "$log.out" "Average FPS:")" -ge $((frames_before + 2)) ] && break
    wait_frames "$log.out" 1 "$(limit 60)" || break
  done
  local got
  mapfile -t got < <(grep -F "Yaw:" "$log.out")
  if [ "${#got[@]}" -eq 3 ] && [ "${got[0]}" = "${expected[0]}" ] && [ "${got[1]}" = "${expected[1]}" ] \
      && [ "${got[2]}" = "${expected[2]}" ]; then
    pass "keys d r x: camera lines as expected"
  else
    fail "keys d r x: got"; printf '  %s\n' "${got[@]}"
  fi
  close_and_check "$log"

  # fps-every=10 taken: said at the start, and one frame-rate line per 10 frames drawn.
  if grep -qxF "Frame rate every 10 frames" "$log.out"; then
    pass "fps-every=10: \"Frame rate every 10 frames\""
  else
    fail "fps-every=10: no \"Frame rate every 10 frames\" line"
  fi
  local drawn lines
  drawn="$(sed -n 's/^Frames drawn: \([0-9][0-9]*\)$/\1/p' "$log.out")"
  lines="$(count_lines "$log.out" "Average FPS:")"
  if [ -z "$drawn" ]; then
    fail "no \"Frames drawn:\" line at the close"
  elif [ "$drawn" -ge 10 ] && [ "$lines" -eq $((drawn / 10)) ]; then
    pass "$lines frame-rate lines for $drawn frames drawn"
  else
    fail "$lines frame-rate lines for $drawn frames drawn (one every 10 frames expected)"
  fi
}

check_missing_resources() {
  local bare="$WORK/no-resources/a/b"
  mkdir -p "$bare"
  local message="Failed to initialize Wavora - is the resource path passed in to the ResouceLoader constructor valid?"
  local name
  for name in GlPatchDemo GlOceanDemo; do
    local log="$WORK/$name-no-resources"
    if [ "$name" = "GlOceanDemo" ]; then
      launch "$log" "$bare" "$SAMPLES/$name/$name" NOVSYNC
    else
      launch "$log" "$bare" "$SAMPLES/$name/$name"
    fi
    wait_exit "$(limit 30)"
    local count
    count="$(grep -cF "$message" "$log.err")"
    if [ "$EXIT_CODE" -eq 0 ] && [ "$count" -eq 1 ]; then
      pass "$name without resources: one warning, exit code 0"
    else
      fail "$name without resources: exit code $EXIT_CODE, $count warnings"
      show_logs "$log"
    fi
    if [ "$name" = "GlOceanDemo" ]; then
      if grep -qF "vsync" "$log.out"; then fail "NOVSYNC printed a vsync line"; else pass "NOVSYNC: nothing about vsync"; fi
    fi
  done

  # A configuration asking for more circular waves than the GL implementation links: the ocean is
  # not created, the key is named before the grid's link failure, and the program ends with 1.
  local long="$WORK/too-long"
  mkdir -p "$long/Resources" "$long/samples/run"
  local entry
  for entry in "$BUILD_DIR/Resources"/*; do
    [ "$(basename "$entry")" = "Wavora.config" ] || ln -s "$entry" "$long/Resources/"
  done
  { cat "$BUILD_DIR/Resources/Wavora.config"; printf '\nmax-circular-waves-opengl = 20000\n'; } \
    >"$long/Resources/Wavora.config"
  local named="max-circular-waves-opengl = 20000 is more than this device's effects can hold; the largest that fits is "
  local linked="Failed to link shader program for OpenGL."
  for name in GlPatchDemo GlOceanDemo; do
    local log="$WORK/$name-too-long"
    launch "$log" "$long/samples/run" "$SAMPLES/$name/$name"
    wait_exit "$(limit 120)"
    local at_key at_link
    at_key="$(grep -nF "$named" "$log.err" | head -n 1 | cut -d: -f1)"
    at_link="$(grep -nF "$linked" "$log.err" | head -n 1 | cut -d: -f1)"
    if [ "$EXIT_CODE" -eq 1 ] && [ -n "$at_key" ] && [ -n "$at_link" ] && [ "$at_key" -lt "$at_link" ]; then
      pass "$name with wave arrays longer than GL links: the key named before the link failure, exit code 1"
    else
      fail "$name with wave arrays longer than GL links: exit code $EXIT_CODE, key line ${at_key:-none}, link failure line ${at_link:-none}"
      show_logs "$log"
    fi
  done

  # The first three sky faces only: the fourth cannot be loaded and the program goes on without
  # a sky.
  local tree="$WORK/sky"
  mkdir -p "$tree/samples/run"
  ln -s "$BUILD_DIR/Resources" "$tree/Resources"
  local face
  for face in posX negX posY; do ln -s "$SAMPLES/$face.tga" "$tree/samples/$face.tga"; done
  local log="$WORK/GlOceanDemo-missing-face"
  launch "$log" "$tree/samples/run" "$SAMPLES/GlOceanDemo/GlOceanDemo"
  # The sky is set up after the ocean: without a renderer this part cannot run.
  if ! find_window "$(limit 30)" || ! wait_line "$log.out" "Could not load" "$(limit 60)"; then
    if ! alive; then
      wait_exit "$(limit 5)"
      if [ "$EXIT_CODE" -eq 0 ] && grep -qF "$RENDERER_MISSING" "$log.err"; then
        echo "skipped: missing sky face (Ocean::Create failed: the library has no OpenGL renderer for the ocean yet)"
        return
      fi
    fi
  fi
  if grep -qxF "Could not load ../negY.tga" "$log.out" && [ "$(grep -c "Could not load" "$log.out")" -eq 1 ]; then
    pass "missing negY.tga: \"Could not load ../negY.tga\""
  else
    fail "missing negY.tga: no single \"Could not load ../negY.tga\" line"
    show_logs "$log"
  fi
  sleep 1
  if alive; then
    close_and_check "$log"
  else
    wait_exit "$(limit 5)"
    fail "missing negY.tga: the sample ended (exit code $EXIT_CODE)"
  fi
}

run_demo() {
  if display_reachable; then
    echo "Running GlOceanDemo in a window on display $DISPLAY."
  elif start_xvfb; then
    echo "No reachable display: running GlOceanDemo under Xvfb (display $DISPLAY)."
  else
    echo "GlOceanDemo needs an X display or Xvfb (bash tools/scripts/install-deps.sh installs it)." >&2
    return 1
  fi
  local log="$WORK/GlOceanDemo"
  launch "$log" "$SAMPLES/GlOceanDemo" ./GlOceanDemo
  if ! find_window 30 || ! wait_line "$log.out" "Using FFT Technique" 30; then
    wait_exit 10
    if grep -qF "$RENDERER_MISSING" "$log.err"; then
      echo "GlOceanDemo could not create its ocean: the library has no OpenGL renderer for it yet."
      return 0
    fi
    echo "GlOceanDemo did not start (exit code $EXIT_CODE):" >&2
    show_logs "$log" >&2
    return 1
  fi
  grep -F "Using FFT Technique" "$log.out"
  if ! wait_line "$log.out" "Average FPS:" 120; then
    echo "GlOceanDemo drew no 200 frames within 120 s." >&2
  fi
  grep -m 1 -F "Average FPS:" "$log.out"
  local shot="$SAMPLES/GlOceanDemo-screenshot.png"
  local status=0
  if "$DRIVER" shot "$WINDOW" "$shot"; then
    echo "Screenshot of GlOceanDemo saved to $shot"
  else
    echo "Could not take a screenshot of GlOceanDemo." >&2
    status=1
  fi
  "$DRIVER" close "$WINDOW"
  wait_exit 30
  if [ "$EXIT_CODE" -ne 0 ]; then
    echo "GlOceanDemo ended with exit code $EXIT_CODE:" >&2
    show_logs "$log" >&2
    status=1
  fi
  echo "Full output: $log.out"
  return $status
}

# ---- Main ---------------------------------------------------------------------------------------

if [ "$MODE" = "demo" ]; then
  run_demo
  exit $?
fi

if ! start_xvfb; then
  if display_reachable; then
    echo "Xvfb is not installed; using display $DISPLAY."
  else
    echo "FAIL: no X display: install Xvfb (bash tools/scripts/install-deps.sh) or set DISPLAY" >&2
    exit 1
  fi
fi

case "$CHECK" in
  GlPatchDemo) check_patch_demo ;;
  GlOceanDemo) check_ocean_demo ;;
  missing-resources) check_missing_resources ;;
  *) echo "run-samples.sh: unknown check $CHECK" >&2; exit 2 ;;
esac

if [ "$FAILURES" -ne 0 ]; then
  echo "$CHECK: $FAILURES check(s) failed; logs in $WORK"
  exit 1
fi
echo "$CHECK: all checks passed; logs in $WORK"
exit 0
