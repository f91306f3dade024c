# Starting the viewer on its own Xvfb display, waiting on its output and closing its window as
# a window manager does: shared by the end-to-end tests and tools/run.sh. The caller defines
# fail, WORK (a scratch folder), WM_CLOSE (the close helper) and STARTUP_TIMEOUT, and keeps
# XVFB_PID and VIEWER_PID for its clean-up.

start_xvfb() {
  exec 3>"$WORK/display"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 100); do
    [ -s "$WORK/display" ] && break
    sleep 0.1
  done
  [ -s "$WORK/display" ] || fail "Xvfb did not start"
  export DISPLAY=":$(head -n1 "$WORK/display")"
}

start_viewer() { # DIR EXECUTABLE [ARGUMENT...]
  local dir=$1 executable=$2
  shift 2
  (cd "$dir" && exec "$executable" "$@" >"$WORK/out" 2>"$WORK/err") &
  VIEWER_PID=$!
}

# Waits until FILE has at least COUNT lines matching the extended regex PATTERN.
wait_for_lines() { # FILE PATTERN COUNT TIMEOUT
  local deadline=$((SECONDS + $4))
  local count
  # Until the viewer has opened FILE, grep prints no count at all.
  while count=$(grep -cE "$2" "$1" 2>/dev/null || true) && [ "${count:-0}" -lt "$3" ]; do
    kill -0 "$VIEWER_PID" 2>/dev/null || fail "viewer exited while waiting for '$2'"
    [ $SECONDS -lt $deadline ] || fail "timed out waiting for '$2'"
    sleep 0.2
  done
}

viewer_window() {
  local id=""
  for _ in $(seq 100); do
    # A file with material variants names the one on show after a colon.
    id=$(xdotool search --name '^Lumenvale(: .*)?$' 2>/dev/null | head -n1 || true)
    [ -n "$id" ] && break
    sleep 0.1
  done
  [ -n "$id" ] || fail "no Lumenvale window"
  echo "$id"
}

# Waits for N more statistics lines (each covers at least one frame).
wait_for_more_frames() { # N
  wait_for_lines "$WORK/out" '^FPS: ' $(( $(grep -c '^FPS: ' "$WORK/out" || true) + $1 )) 120
}

close_and_expect_exit_zero() {
  "$WM_CLOSE" "$(viewer_window)" || fail "could not send WM_DELETE_WINDOW"
  local status=0
  wait "$VIEWER_PID" || status=$?
  VIEWER_PID=""
  [ "$status" -eq 0 ] || fail "exit status $status after a window-manager close"
}

expect_loop_started() {
  wait_for_lines "$WORK/out" '^\[Render\] Entering render loop\.\.\.$' 1 "$STARTUP_TIMEOUT"
  grep -q 'Entering render loop' "$WORK/err" && fail "loop line went to standard error"
  return 0
}

