#!/usr/bin/env bash
# Sets everything up, builds, and starts the viewer from its run directory. Without a display
# it runs on Xvfb, saves a screenshot once the render loop is running, and closes the window.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/build.sh
RUN_DIR=$PWD/build/run

if [ -n "${DISPLAY:-}" ]; then
  cd "$RUN_DIR" && exec ./lumenvale
fi

SHOT=$PWD/build/screenshot.png
WORK=$(mktemp -d)
cleanup() { kill "${VIEWER_PID:-}" "${XVFB_PID:-}" 2>/dev/null || true; rm -rf "$WORK"; }
trap cleanup EXIT
exec 3>"$WORK/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
XVFB_PID=$!
until [ -s "$WORK/display" ]; do sleep 0.1; done
export DISPLAY=":$(head -n1 "$WORK/display")"

(cd "$RUN_DIR" && exec ./lumenvale) > >(tee "$WORK/out") &
VIEWER_PID=$!
until grep -q '^\[Render\] Entering render loop' "$WORK/out" 2>/dev/null; do
  kill -0 "$VIEWER_PID" 2>/dev/null || { wait "$VIEWER_PID"; exit $?; }
  sleep 0.5
done
# Let a few frames reach the screen before taking the picture.
until [ "$(grep -c '^FPS: ' "$WORK/out")" -ge 2 ]; do sleep 0.5; done
import -window root "$SHOT"
echo "Screenshot: $SHOT"
cmake --build build --target lumenvale_wm_close >/dev/null
build/tests/e2e/lumenvale_wm_close "$(xdotool search --name '^Lumenvale$' | head -n1)"
wait "$VIEWER_PID"
