#!/usr/bin/env bash
# Sets everything up and runs every test: unit, GPU (lavapipe), end-to-end (Xvfb), the render
# recipe on a single-node Slurm, the sanitizer build of the unit tests, and a bounded fuzzing
# run of the scene loader.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/build.sh

# Unit and GPU tests share one Xvfb display; the end-to-end tests start their own, so two run
# at once: much of each is spent waiting on an import or a frame, not drawing.
xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
  ctest --test-dir build --output-on-failure -j2 -LE 'e2e|fuzz|cluster'
ctest --test-dir build --output-on-failure -j2 -L e2e
# The render recipe on a Slurm of this machine's own, alone: its jobs take both CPUs.
ctest --test-dir build --output-on-failure -L cluster

cmake --preset sanitize >/dev/null
cmake --build --preset sanitize
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j2 -LE fuzz

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
ctest --test-dir build-fuzz --output-on-failure -L fuzz
