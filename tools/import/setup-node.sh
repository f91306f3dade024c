#!/usr/bin/env bash
# Installs the importer's and the validator's npm packages, exactly as package-lock.json
# pins them, into tools/import/node_modules. Returns at once when they are already there.
set -euo pipefail
cd "$(dirname "$0")"
stamp=node_modules/.lumenvale-lock
if [ -f "$stamp" ] && cmp -s package-lock.json "$stamp"; then
  exit 0
fi
npm ci --no-audit --no-fund --loglevel=error
cp package-lock.json "$stamp"
