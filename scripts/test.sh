#!/usr/bin/env bash
# Runs every test: installs what is missing, then builds and tests the release preset (optimised
# g++, as the run command ships it), the dev preset (g++ debug), the asan preset (clang++, address
# and undefined-behaviour sanitizers, with the fuzz targets run over their corpora), the
# concurrency tests under the tsan preset, and the browser tests of the simulator page, which
# start the simulator through scripts/run-sim.sh. At the end it prints how long each phase took.
set -euo pipefail
cd "$(dirname "$0")/.."

phases=()
started=$SECONDS
phase_start=$SECONDS
# phase NAME: ends the running phase under NAME and starts the next.
phase() {
  phases+=("$(printf '%-28s %4d s' "$1" $((SECONDS - phase_start)))")
  phase_start=$SECONDS
}
report() {
  local status=$?
  echo "==== phases"
  for line in "${phases[@]+"${phases[@]}"}"; do echo "  $line"; done
  echo "  $(printf '%-28s %4d s' total $((SECONDS - started)))"
  return $status
}
trap report EXIT

scripts/install-deps.sh --browser
phase "install"

jobs=$(nproc)
for preset in release dev asan tsan; do
  echo "==== ${preset}: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  phase "${preset}: build"
  echo "==== ${preset}: test"
  ctest --preset "$preset" -j "$jobs"
  phase "${preset}: test"
done

echo "==== browser tests"
tests/browser/run.sh
phase "browser tests"
