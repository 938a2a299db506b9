#!/usr/bin/env bash
# Runs every test: installs what is missing, then builds and tests the dev preset (g++), the asan
# preset (clang++, address + undefined-behaviour sanitizers) and the concurrency tests under the
# tsan preset, then the browser tests of the simulator page.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --browser

jobs=$(nproc)
for preset in dev asan tsan; do
  echo "==== ${preset}: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "==== ${preset}: test"
  ctest --preset "$preset" -j "$jobs"
done

if [[ -x tests/browser/run.sh ]]; then
  echo "==== browser tests"
  tests/browser/run.sh build/dev
fi
