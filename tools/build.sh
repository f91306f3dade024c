#!/usr/bin/env bash
# Set-up and the main build, shared by the run and test commands: every target, or only the
# targets named (the run command names what running needs).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake --preset default >/dev/null
if [ $# -gt 0 ]; then
  cmake --build --preset default --target "$@"
else
  cmake --build --preset default
fi
