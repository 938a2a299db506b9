#!/usr/bin/env bash
# Runs every test: installs what is missing, builds the release preset (the programs and the
# benchmarks, optimised, as the run command builds them), builds and tests the dev preset (g++),
# the asan preset (clang++, address + undefined-behaviour sanitizers), the concurrency tests
# under the tsan preset and the fuzz targets over their corpora (fuzz preset), then the browser tests of the simulator page, which start the simulator
# through scripts/run-sim.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --browser

jobs=$(nproc)
echo "==== release: configure and build"
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"

for preset in dev asan tsan fuzz; do
  echo "==== ${preset}: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "==== ${preset}: test"
  ctest --preset "$preset" -j "$jobs"
done

echo "==== browser tests"
tests/browser/run.sh
