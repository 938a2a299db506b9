#!/usr/bin/env bash
# Builds the file page: the watch compiled to WebAssembly and the simulator's page in one HTML file
# that needs no server (installs what is missing, then the web preset: configure, which builds ICU
# with emscripten once per machine when it is not cached, then build), and prints its path.
# Usage: scripts/build-web.sh   (KESTRAVA_JOBS sets the parallel jobs, 6 by default)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${KESTRAVA_JOBS:-6}

# Its output goes to standard error, so that standard output is the page's path alone.
scripts/install-deps.sh --web >&2
# The configure step builds ICU the first time (minutes): its progress goes to standard error.
cmake --preset web >&2
cmake --build --preset web --target kestrava-watch-page -j "$jobs" >&2
page=$PWD/build/web/kestrava-watch.html
if [[ ! -f $page ]]; then
  echo "build-web: $page was not built" >&2
  exit 1
fi
echo "$page"
