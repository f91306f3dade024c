#!/usr/bin/env bash
# Set-up and the main build: shared by the run and test commands.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default
