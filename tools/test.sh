#!/usr/bin/env bash
# Sets everything up and runs every test: unit, GPU (lavapipe), end-to-end (Xvfb), the
# sanitizer build of the unit tests, and a bounded fuzzing run of the scene loader.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/build.sh

# Unit and GPU tests share one Xvfb display; the end-to-end tests start their own.
xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
  ctest --test-dir build --output-on-failure -j2 -LE 'e2e|fuzz'
ctest --test-dir build --output-on-failure -L e2e

cmake -S . -B build-asan -G Ninja -DLUMENVALE_WERROR=ON -DLUMENVALE_HOST_ONLY=ON -DLUMENVALE_SANITIZE=ON >/dev/null
cmake --build build-asan
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j2 -LE fuzz

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DLUMENVALE_HOST_ONLY=ON -DLUMENVALE_FUZZ=ON >/dev/null
cmake --build build-fuzz
ctest --test-dir build-fuzz --output-on-failure -L fuzz
