#!/usr/bin/env bash
# End-to-end checks of the real viewer on its own Xvfb display.
# usage: viewer_test.sh CASE RUN_DIR VIEWER AUDIO_FAIL_VIEWER FRAME_FAIL_VIEWER WM_CLOSE DROP_VIEWER SAMPLE_SCENE OUT_DIR
set -euo pipefail

CASE=$1 RUN_DIR=$2 VIEWER=$3 AUDIO_FAIL_VIEWER=$4 FRAME_FAIL_VIEWER=$5 WM_CLOSE=$6 DROP_VIEWER=$7 SAMPLE_SCENE=$8 OUT_DIR=$9
VALIDATED_FRAMES=${VALIDATED_FRAMES:-100}
STARTUP_TIMEOUT=${STARTUP_TIMEOUT:-240}
mkdir -p "$OUT_DIR"
WORK=$(mktemp -d)
XVFB_PID="" VIEWER_PID=""

cleanup() {
  [ -n "$VIEWER_PID" ] && kill "$VIEWER_PID" 2>/dev/null || true
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
  echo "FAIL [$CASE]: $*" >&2
  for f in "$WORK"/out "$WORK"/err; do
    [ -f "$f" ] && { echo "--- $(basename "$f")" >&2; grep -v '^ALSA lib' "$f" | tail -n 30 >&2; }
  done
  exit 1
}

# shellcheck source=viewer_helpers.sh
source "$(dirname "${BASH_SOURCE[0]}")/viewer_helpers.sh"

# A run directory of its own: the viewer and its shaders, with the data files a case asks for.
make_run_dir() {
  local dir=$WORK/run scene=$1 music=$2
  mkdir -p "$dir/assets"
  ln -s "$RUN_DIR/shaders" "$dir/shaders"
  [ "$scene" = yes ] && cp "$(scene_file)" "$dir/assets/scene_full.glb"
  if [ "$music" = yes ] && [ -f "$RUN_DIR/assets/soundtrack_2.mp3" ]; then
    cp "$RUN_DIR/assets/soundtrack_2.mp3" "$dir/assets/"
  fi
  echo "$dir"
}

scene_file() {
  if [ -f "$RUN_DIR/assets/scene_full.glb" ]; then echo "$RUN_DIR/assets/scene_full.glb"; else echo "$SAMPLE_SCENE"; fi
}

count_lines() { grep -cxF "$2" "$1" || true; }

# The viewer reads key state once a frame, and a software-rendered frame can take seconds:
# a key is held until the viewer has shown it saw it (PATTERN on standard output) or, with
# no pattern, until two more statistics lines (at least one whole frame) have come.
hold_key() { # KEY [PATTERN]
  xdotool keydown "$1"
  if [ -n "${2:-}" ]; then
    wait_for_lines "$WORK/out" "$2" "$(( $(grep -cE "$2" "$WORK/out" || true) + 1 ))" 120
  else
    wait_for_more_frames 2
  fi
  xdotool keyup "$1"
}

# Fails unless the screenshot shows a picture (not a black or empty window).
expect_picture() { # PNG
  local mean
  mean=$(convert "$1" -format '%[fx:mean]' info:)
  awk -v m="$mean" 'BEGIN { exit !(m > 0.08) }' || fail "$(basename "$1") is nearly black (mean $mean)"
}

# Fails unless two screenshots differ in more than PERCENT (default 1) of their pixels.
expect_different() { # PNG PNG [PERCENT]
  local changed
  changed=$(compare -metric AE -fuzz 5% "$1" "$2" null: 2>&1 || true)
  changed=${changed%% *}
  awk -v c="$changed" -v p="${3:-1}" 'BEGIN { exit !(c > 1920 * 1080 * p / 100) }' ||
    fail "$(basename "$1") and $(basename "$2") are the same picture ($changed pixels differ)"
}

expect_no_errors() {
  grep -q '^Error: ' "$WORK/err" "$WORK/out" && fail "unexpected error line"
  return 0
}

# The validation layer with synchronization validation; it reports on standard output.
with_validation() {
  export VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation
  export VK_LAYER_ENABLES=VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT
}

expect_no_validation_messages() {
  if grep -hE 'VUID|Validation (Error|Warning)|SYNC-HAZARD' "$WORK/out" "$WORK/err" | head -n 5 | grep -q .; then
    fail "the validation layer reported: $(grep -hE 'VUID|Validation|SYNC-HAZARD' "$WORK/out" "$WORK/err" | head -n 3)"
  fi
}


# Waits until the viewer has printed LINE (an extended regex) once more than now.
expect_line_after() { # KEY... -- PATTERN
  local keys=() pattern
  while [ "$1" != -- ]; do keys+=("$1"); shift; done
  pattern=$2
  local before
  before=$(grep -cE "$pattern" "$WORK/out" || true)
  xdotool key --delay 30 "${keys[@]}"
  wait_for_lines "$WORK/out" "$pattern" $((before + 1)) 120
}

# A picture of the window once what the viewer has just done has reached the screen: frames
# in flight and queued presents lag it by up to two frames.
settled_shot() { # PNG
  wait_for_more_frames 3
  import -window root "$1"
}

# Fails unless two screenshots match (at most 0.2% of pixels differ by more than 5%).
expect_same() { # PNG PNG [GEOMETRY]
  local changed a=$1 b=$2
  if [ -n "${3:-}" ]; then
    convert "$1" -crop "$3" +repage "$WORK/crop-a.png"
    convert "$2" -crop "$3" +repage "$WORK/crop-b.png"
    a=$WORK/crop-a.png b=$WORK/crop-b.png
  fi
  changed=$(compare -metric AE -fuzz 5% "$a" "$b" null: 2>&1 || true)
  changed=${changed%% *}
  local total
  total=$(identify -format '%[fx:w*h]' "$a")
  awk -v c="$changed" -v t="$total" 'BEGIN { exit !(c <= t / 500) }' ||
    fail "$(basename "$1") and $(basename "$2") differ in $changed of $total pixels${3:+ inside $3}"
}

# Pixels brighter than the black background: the model's area on screen.
model_area() { # PNG
  convert "$1" -colorspace gray -threshold 4% -format '%[fx:mean*w*h]' info: | awk '{ printf "%d", $1 }'
}

# lumenvale-view on a sample in a scratch folder of its own, the panel hidden unless asked.
start_model() { # SAMPLE [OPTION...]
  local sample=$1
  shift
  export TMPDIR=$WORK/tmp
  mkdir -p "$TMPDIR" "$WORK/caller"
  start_viewer "$WORK/caller" "$RUN_DIR/lumenvale-view" "$sample" "$@"
  expect_loop_started
  xdotool windowfocus --sync "$(viewer_window)"
  wait_for_lines "$WORK/out" '^FPS: ' 1 "$STARTUP_TIMEOUT"
}

start_xvfb
samples=$(dirname "$SAMPLE_SCENE")
case "$CASE" in
  missing_scene)
    dir=$(make_run_dir no no)
    status=0
    (cd "$dir" && "$VIEWER" >"$WORK/out" 2>"$WORK/err") || status=$?
    [ "$status" -eq 255 ] || fail "exit status $status, expected 255"
    [ "$(count_lines "$WORK/err" "Error: Scene file not found: assets/scene_full.glb")" -eq 1 ] ||
      fail "missing the error line on standard error"
    grep -q 'Error' "$WORK/out" && fail "error line went to standard output"
    grep -q 'Entering render loop' "$WORK/out" && fail "loop started without a scene"
    ;;
  full_run)
    # The real run directory when the build has laid out its data, as a user starts it.
    dir=$RUN_DIR
    [ -f "$RUN_DIR/assets/scene_full.glb" ] || dir=$(make_run_dir yes yes)
    start_viewer "$dir" "$VIEWER"
    expect_loop_started
    # No window manager: keyboard focus would follow the pointer, which the free camera
    # moves; key events then go astray now and then. The window takes the focus itself.
    xdotool windowfocus --sync "$(viewer_window)"
    wait_for_lines "$WORK/out" '^FPS: [0-9]+ \| Avg: [0-9.e+-]+ms \| Last: [0-9.e+-]+ms$' 2 "$STARTUP_TIMEOUT"
    import -window root "$OUT_DIR/full_run.png"
    expect_picture "$OUT_DIR/full_run.png"
    # The cinematic path moves the camera: a later picture differs.
    wait_for_more_frames 3
    import -window root "$OUT_DIR/full_run_later.png"
    expect_different "$OUT_DIR/full_run.png" "$OUT_DIR/full_run_later.png"
    # Held down over several frames, F toggles once.
    xdotool keydown f
    wait_for_lines "$WORK/out" '^Free Camera: ENABLED \(WASD=move, Mouse=look, Shift=sprint, F=toggle\)$' 1 120
    wait_for_more_frames 2
    xdotool keyup f
    [ "$(grep -c '^Free Camera: ' "$WORK/out")" -eq 1 ] || fail "holding F toggled more than once"
    import -window root "$OUT_DIR/free_camera_before.png"
    # Forward and a look downward: moving alone can leave an open-sky view unchanged.
    xdotool mousemove_relative -- 0 150
    hold_key w
    # Frames in flight and queued presents lag the input: let them reach the window.
    wait_for_more_frames 3
    import -window root "$OUT_DIR/free_camera_after.png"
    expect_different "$OUT_DIR/free_camera_before.png" "$OUT_DIR/free_camera_after.png"
    # The look moved the pointer, and the focus may have followed it off the window.
    xdotool windowfocus --sync "$(viewer_window)"
    hold_key f '^Free Camera: DISABLED \(cinematic path active\)$'
    [ "$(grep -c '^Free Camera: ' "$WORK/out")" -eq 2 ] || fail "F toggled more than twice"
    close_and_expect_exit_zero
    expect_no_errors
    if [ -f "$dir/assets/soundtrack_2.mp3" ]; then
      grep -q 'Failed to load music file' "$WORK/err" && fail "music present but reported missing"
    fi
    grep -q '^FPS: ' "$WORK/err" && fail "statistics went to standard error"
    ;;
  no_music)
    dir=$(make_run_dir yes no)
    start_viewer "$dir" "$VIEWER"
    expect_loop_started
    close_and_expect_exit_zero
    [ "$(count_lines "$WORK/err" "Failed to load music file (assets/soundtrack_2.mp3)")" -eq 1 ] ||
      fail "expected the music load failure exactly once on standard error"
    grep -q 'Failed to load music' "$WORK/out" && fail "audio failure went to standard output"
    expect_no_errors
    ;;
  audio_failure)
    dir=$(make_run_dir yes yes)
    start_viewer "$dir" "$AUDIO_FAIL_VIEWER"
    expect_loop_started
    close_and_expect_exit_zero
    [ "$(count_lines "$WORK/err" "Failed to initialize audio engine")" -eq 1 ] ||
      fail "expected the engine failure exactly once on standard error"
    grep -q 'Failed to load music file' "$WORK/err" && fail "a load was attempted without an engine"
    expect_no_errors
    ;;
  validated_run)
    with_validation
    dir=$RUN_DIR
    [ -f "$RUN_DIR/assets/scene_full.glb" ] || dir=$(make_run_dir yes yes)
    start_viewer "$dir" "$VIEWER"
    expect_loop_started
    # Each statistics line covers at least one frame.
    wait_for_lines "$WORK/out" '^FPS: ' "$VALIDATED_FRAMES" 3600
    close_and_expect_exit_zero
    expect_no_validation_messages
    expect_no_errors
    # A few frames with the panel drawn over the picture, and a screenshot copied out of one.
    start_viewer "$dir" "$VIEWER" --panel --screenshot-dir "$WORK"
    expect_loop_started
    xdotool windowfocus --sync "$(viewer_window)"
    wait_for_lines "$WORK/out" '^FPS: ' 2 3600
    xdotool key p
    wait_for_lines "$WORK/out" '^Screenshot: ' 1 600
    wait_for_more_frames 1
    close_and_expect_exit_zero
    expect_no_validation_messages
    expect_no_errors
    # The deformation pass as well: a skinned and a morphed sample, made viewable by the importer.
    samples=$(dirname "$SAMPLE_SCENE")
    for sample in CesiumMan.glb AnimatedMorphCube.glb; do
      dir=$WORK/validated-${sample%.glb}
      mkdir -p "$dir/assets"
      ln -s "$RUN_DIR/shaders" "$dir/shaders"
      "$RUN_DIR/lumenvale-import" "$samples/$sample" "$dir/assets/scene_full.glb" >"$WORK/import.log" 2>&1 ||
        fail "import of $sample failed: $(tail -n 3 "$WORK/import.log")"
      start_viewer "$dir" "$VIEWER"
      expect_loop_started
      wait_for_lines "$WORK/out" '^FPS: ' 3 3600
      close_and_expect_exit_zero
      expect_no_validation_messages
      expect_no_errors
    done
    ;;
  frame_failure)
    with_validation
    dir=$(make_run_dir yes no)
    status=0
    (cd "$dir" && "$FRAME_FAIL_VIEWER" >"$WORK/out" 2>"$WORK/err") || status=$?
    [ "$status" -eq 255 ] || fail "exit status $status after a failure in the loop, expected 255"
    [ "$(count_lines "$WORK/err" "Error: injected failure in frame 5")" -eq 1 ] || fail "missing the error line"
    expect_no_validation_messages
    ;;
  imported_samples)
    # Every sample file, made viewable by the importer, runs and closes cleanly.
    samples=$(dirname "$SAMPLE_SCENE")
    count=0
    while IFS= read -r sample; do
      dir=$WORK/run-$count
      mkdir -p "$dir/assets"
      ln -s "$RUN_DIR/shaders" "$dir/shaders"
      "$RUN_DIR/lumenvale-import" "$sample" "$dir/assets/scene_full.glb" >"$WORK/import.log" 2>&1 ||
        fail "import of $(basename "$sample") failed: $(tail -n 3 "$WORK/import.log")"
      start_viewer "$dir" "$VIEWER"
      expect_loop_started
      wait_for_lines "$WORK/out" '^FPS: ' 1 "$STARTUP_TIMEOUT"
      close_and_expect_exit_zero
      expect_no_errors
      grep -q '^WARNING' "$WORK/err" && fail "$(basename "$sample"): $(grep '^WARNING' "$WORK/err" | head -n 1)"
      count=$((count + 1))
    done < <(find "$samples" -name '*.glb' -o -name '*.gltf' | sort)
    [ "$count" -gt 0 ] || fail "no samples under $samples"
    echo "$count imported samples ran"
    ;;
  view_file)
    # lumenvale-view on a .gltf sample: the viewer opens on it in a run directory of its own,
    # closes with 0, leaves no directory behind and never touches the showcase.
    sample=$(dirname "$SAMPLE_SCENE")/AnimatedCube/AnimatedCube.gltf
    showcase=$RUN_DIR/assets/scene_full.glb
    before=$(sha256sum "$showcase" 2>/dev/null || echo absent)
    export TMPDIR=$WORK/tmp
    mkdir -p "$TMPDIR"
    start_viewer "$WORK" "$RUN_DIR/lumenvale-view" "$sample"
    expect_loop_started
    grep -q "^Imported $sample -> " "$WORK/out" || fail "the sample was not imported"
    # The picture: the imported orbit camera frames the cube in the middle, against the sky.
    wait_for_lines "$WORK/out" '^FPS: ' 1 "$STARTUP_TIMEOUT"
    import -window root "$OUT_DIR/view_file.png"
    expect_picture "$OUT_DIR/view_file.png"
    middle=$(convert "$OUT_DIR/view_file.png" -gravity center -crop 240x240+0+0 -format '%[fx:mean]' info:)
    corner=$(convert "$OUT_DIR/view_file.png" -gravity northwest -crop 240x240+0+0 -format '%[fx:mean]' info:)
    awk -v a="$middle" -v b="$corner" 'BEGIN { d = a - b; exit !(d > 0.03 || d < -0.03) }' ||
      fail "no model in the middle of the picture (middle $middle, corner $corner)"
    # Only our own directories count: the audio libraries keep theirs in TMPDIR too.
    ours() { find "$TMPDIR" -mindepth 1 -maxdepth 1 -name 'lumenvale-view-*'; }
    [ -n "$(ours)" ] || fail "no private run directory while the viewer runs"
    close_and_expect_exit_zero
    expect_no_errors
    [ -z "$(ours)" ] || fail "left behind: $(ours)"
    grep -q '^ALSA lib' "$WORK/err" && fail "ALSA's own messages reached standard error"
    # Ctrl-C while the viewer runs: the directory goes all the same. The lighting options reach
    # the viewer, which runs elsewhere: it refuses to start on an environment it cannot find,
    # and lights the model with this one (one texel of radiance 1).
    printf '#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 1\n\200\200\200\201' >"$WORK/sky.hdr"
    start_viewer "$WORK" "$RUN_DIR/lumenvale-view" "$sample" --tone-map agx --environment sky.hdr
    expect_loop_started
    kill -INT "$VIEWER_PID"
    status=0
    wait "$VIEWER_PID" || status=$?
    VIEWER_PID=""
    [ "$status" -ne 0 ] || fail "exit status 0 after Ctrl-C"
    [ -z "$(ours)" ] || fail "left behind after Ctrl-C: $(ours)"
    # A file the importer refuses: its status, its one line, and nothing left behind.
    echo 'not a glTF file' >"$WORK/broken.gltf"
    status=0
    "$RUN_DIR/lumenvale-view" "$WORK/broken.gltf" >"$WORK/out" 2>"$WORK/err" || status=$?
    [ "$status" -eq 1 ] || fail "exit status $status for a broken file, expected 1"
    [ "$(grep -c '^lumenvale-import: ' "$WORK/err")" -eq 1 ] || fail "expected the importer's one line"
    [ -z "$(ours)" ] || fail "left behind after a failed import: $(ours)"
    # An option it cannot use: refused before the import, with the usage.
    status=0
    "$RUN_DIR/lumenvale-view" "$sample" --tone-map sepia >"$WORK/out" 2>"$WORK/err" || status=$?
    [ "$status" -eq 2 ] || fail "exit status $status for an unknown tone curve, expected 2"
    [ "$(head -n1 "$WORK/err")" = "lumenvale-view: --tone-map needs aces, neutral, agx or linear, not sepia" ] ||
      fail "unexpected refusal: $(cat "$WORK/err")"
    [ "$(wc -l <"$WORK/err")" -eq 2 ] && grep -q '^usage: lumenvale-view ' "$WORK/err" || fail "expected one line and the usage"
    grep -q '^Imported ' "$WORK/out" && fail "imported despite the refusal"
    [ -z "$(ours)" ] || fail "left behind after a refusal: $(ours)"
    [ "$(sha256sum "$showcase" 2>/dev/null || echo absent)" = "$before" ] || fail "the showcase changed"
    ;;
  quiet_start)
    # No sound card here: the audio libraries (ALSA, JACK) keep their own messages to themselves.
    dir=$(make_run_dir yes yes)
    start_viewer "$dir" "$VIEWER"
    expect_loop_started
    close_and_expect_exit_zero
    chatter='^ALSA lib |jack server|JackShm|Cannot connect to server'
    grep -qE "$chatter" "$WORK/err" "$WORK/out" && fail "the audio libraries' own messages: $(grep -hE "$chatter" "$WORK/err" | head -n 1)"
    expect_no_errors
    ;;
  orbit_controls)
    # The mouse turns the model in your hands: a drag orbits, the wheel dollies in.
    start_model "$samples/BoxVertexColors.glb" --no-panel --background 0,0,0
    expect_line_after space -- '^Playback: paused at '
    settled_shot "$OUT_DIR/orbit_before.png"
    expect_picture "$OUT_DIR/orbit_before.png"
    xdotool mousemove 960 540 mousedown 1 mousemove 1010 540 mousemove 1160 560 mouseup 1
    wait_for_lines "$WORK/out" '^Camera: orbit$' 1 120
    settled_shot "$OUT_DIR/orbit_after.png"
    expect_different "$OUT_DIR/orbit_before.png" "$OUT_DIR/orbit_after.png"
    before=$(model_area "$OUT_DIR/orbit_after.png")
    xdotool mousemove 960 540 click --repeat 4 --delay 50 4
    settled_shot "$OUT_DIR/orbit_zoomed.png"
    after=$(model_area "$OUT_DIR/orbit_zoomed.png")
    echo "model area before the wheel: $before pixels, after: $after"
    [ "$after" -gt $((before * 11 / 10)) ] || fail "the wheel did not zoom in (area $before -> $after)"
    # R returns to the cinematic path.
    expect_line_after r -- '^Camera: cinematic path$'
    close_and_expect_exit_zero
    expect_no_errors
    ;;
  playback_controls)
    # Space pauses, A steps to the next of the file's animations, C to the next camera.
    start_model "$samples/InterpolationTest.glb" --no-panel
    grep -q '^Animation: Step Scale (1 of 9)$' "$WORK/out" || fail "the file's first animation is not the one playing"
    expect_line_after space -- '^Playback: paused at '
    settled_shot "$OUT_DIR/paused_1.png"
    sleep 1
    settled_shot "$OUT_DIR/paused_2.png"
    expect_same "$OUT_DIR/paused_1.png" "$OUT_DIR/paused_2.png"
    expect_line_after a -- '^Animation: Linear Scale \(2 of 9\)$'
    settled_shot "$OUT_DIR/next_animation.png"
    # Two small cubes trade poses, by how much depends on where the pause fell: any change
    # beyond what expect_same lets pass will do.
    expect_different "$OUT_DIR/paused_2.png" "$OUT_DIR/next_animation.png" 0.2
    expect_line_after shift+a -- '^Animation: Step Scale \(1 of 9\)$'
    # Stepping while paused moves the time by 1/30 s.
    expect_line_after Right -- '^Playback: paused at '
    expect_line_after c -- '^Camera: orbit$'
    settled_shot "$OUT_DIR/next_camera.png"
    expect_different "$OUT_DIR/paused_2.png" "$OUT_DIR/next_camera.png"
    expect_line_after h -- '^Keys:$'
    close_and_expect_exit_zero
    expect_no_errors
    ;;
  screenshot_panel)
    # P writes the next frame without the panel to where the user started from; Tab hides the
    # panel, whose region then matches that picture.
    start_model "$samples/BoxVertexColors.glb"
    expect_line_after space -- '^Playback: paused at '
    expect_line_after p -- '^Screenshot: '
    shot=$(grep '^Screenshot: ' "$WORK/out" | tail -n1 | cut -d' ' -f2-)
    case "$shot" in "$WORK/caller/lumenvale-"[0-9]*-[0-9]*.png) ;; *) fail "screenshot not in the caller's folder: $shot" ;; esac
    identify -format '%w %h' "$shot" | grep -qx '1920 1080' || fail "the screenshot does not decode as a 1920x1080 picture"
    settled_shot "$OUT_DIR/with_panel.png"
    # The panel sits at the top left; compare that region.
    region=420x600+0+0
    convert "$shot" -alpha off "$OUT_DIR/screenshot.png"
    if compare -metric AE -fuzz 5% <(convert "$OUT_DIR/with_panel.png" -crop $region +repage png:-) \
         <(convert "$OUT_DIR/screenshot.png" -crop $region +repage png:-) null: 2>/dev/null; then
      fail "no panel drawn over the window"
    fi
    xdotool key Tab
    settled_shot "$OUT_DIR/without_panel.png"
    expect_same "$OUT_DIR/without_panel.png" "$OUT_DIR/screenshot.png" $region
    close_and_expect_exit_zero
    expect_no_errors
    ;;
  lost_key)
    # A press and release that both fall between two frames still toggles the camera once.
    dir=$(make_run_dir yes no)
    LUMENVALE_FRAME_DELAY_MS=1500 start_viewer "$dir" "$VIEWER"
    expect_loop_started
    xdotool windowfocus --sync "$(viewer_window)"
    wait_for_more_frames 1
    xdotool key --delay 20 f
    wait_for_lines "$WORK/out" '^Free Camera: ENABLED ' 1 60
    [ "$(grep -c '^Free Camera: ' "$WORK/out")" -eq 1 ] || fail "one tap toggled more than once"
    close_and_expect_exit_zero
    expect_no_errors
    ;;
  drop_files)
    # A good file dropped on the window replaces the scene; a missing and a truncated one leave it.
    dir=$(make_run_dir yes no)
    good=$samples/BoxVertexColors.glb
    head -c $(( $(stat -c %s "$good") / 2 )) "$good" >"$WORK/truncated.glb"
    start_viewer "$dir" "$DROP_VIEWER" "$RUN_DIR/lumenvale-import" "$good" "$WORK/missing.glb" "$WORK/truncated.glb"
    expect_loop_started
    wait_for_lines "$WORK/out" '^Drops checked$' 1 900
    grep '^Memory after the first swap' "$WORK/out"
    [ "$(grep -c "^Opened $good\$" "$WORK/out")" -eq 11 ] || fail "expected eleven swaps to the good file"
    grep -q "^lumenvale: $WORK/missing.glb: no such file$" "$WORK/err" || fail "no one-line refusal of the missing file"
    [ "$(grep -c "^lumenvale-import: $WORK/truncated.glb: " "$WORK/err")" -eq 1 ] ||
      fail "no one-line refusal of the truncated file: $(grep truncated "$WORK/err" | head -n 2)"
    close_and_expect_exit_zero
    expect_no_errors
    ;;
  variants)
    # V steps through the file's material variants; the window's title names the one on show.
    start_model "$samples/MaterialsVariantsShoe/MaterialsVariantsShoe.gltf" --no-panel
    expect_line_after space -- '^Playback: paused at '
    settled_shot "$OUT_DIR/variant_own.png"
    expect_line_after v -- '^Variant: midnight$'
    [ "$(xdotool getwindowname "$(viewer_window)")" = "Lumenvale: midnight" ] || fail "the title does not name the variant"
    # The file's own materials are its midnight ones; the beach variant looks different.
    expect_line_after v -- '^Variant: beach$'
    settled_shot "$OUT_DIR/variant_beach.png"
    expect_different "$OUT_DIR/variant_own.png" "$OUT_DIR/variant_beach.png"
    expect_line_after v -- '^Variant: street$'
    expect_line_after v -- "^Variant: the file's own materials\$"
    [ "$(xdotool getwindowname "$(viewer_window)")" = "Lumenvale" ] || fail "the title still names a variant"
    close_and_expect_exit_zero
    expect_no_errors
    ;;
  *) fail "unknown case" ;;
esac
echo "PASS [$CASE]"
