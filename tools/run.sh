#!/usr/bin/env bash
# Sets everything up, builds, and starts the viewer from its run directory. Without a display
# it runs on Xvfb, saves a screenshot once the render loop is running, and closes the window.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/build.sh lumenvale_runnable
RUN_DIR=$PWD/build/run

if [ -n "${DISPLAY:-}" ]; then
  cd "$RUN_DIR" && exec ./lumenvale
fi

SHOT=$PWD/build/screenshot.png
WORK=$(mktemp -d)
WM_CLOSE=$PWD/build/tests/e2e/lumenvale_wm_close
STARTUP_TIMEOUT=600
XVFB_PID="" VIEWER_PID=""
cleanup() { kill $VIEWER_PID $XVFB_PID 2>/dev/null || true; rm -rf "$WORK"; }
trap cleanup EXIT
fail() { echo "run.sh: $*" >&2; cat "$WORK/err" >&2 2>/dev/null || true; exit 1; }
# shellcheck source=../tests/e2e/viewer_helpers.sh
source tests/e2e/viewer_helpers.sh

start_xvfb
start_viewer "$RUN_DIR" ./lumenvale
tail -n +1 -f --pid="$VIEWER_PID" "$WORK/out" &
expect_loop_started
# Let a few frames reach the screen before taking the picture.
wait_for_lines "$WORK/out" '^FPS: ' 2 "$STARTUP_TIMEOUT"
import -window root "$SHOT"
echo "Screenshot: $SHOT"
close_and_expect_exit_zero
