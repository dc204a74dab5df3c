#!/usr/bin/env bash
# Builds the web interface into ui/dist, installing its packages from the lockfile when they are missing or
# older than the lockfile.
set -euo pipefail
cd "$1"
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
npm run --silent build
