#!/usr/bin/env bash
# Runs the watch simulator: installs what is missing, builds kestrava-sim (release preset unless
# --dev is given) and starts it; it prints the address to open. Options after the first that are
# not --dev go to kestrava-sim (for example --port 9000, --record session.json).
# Usage: scripts/run-sim.sh [--dev] [kestrava-sim options]
set -euo pipefail
cd "$(dirname "$0")/.."

preset=release
if [[ "${1:-}" == "--dev" ]]; then
  preset=dev
  shift
fi

scripts/install-deps.sh
echo "==== building kestrava-sim (${preset})"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --target kestrava-sim -j "$(nproc)"
exec "build/${preset}/sim/kestrava-sim" "$@"
