#!/usr/bin/env bash
# Runs every test: installs what is missing, then builds and tests the release preset (optimised
# g++, as the run command ships it), the asan preset (clang++ debug, address and
# undefined-behaviour sanitizers, with the fuzz targets run over their corpora), the
# concurrency tests under the tsan preset, the web preset (the watch's libraries compiled to
# WebAssembly with emscripten, ICU built for it once per machine, their tests run by node), and
# the browser tests of the simulator page, which start the simulator through scripts/run-sim.sh.
# At the end it prints how long each phase took. The dev preset (g++ debug) is the developers' own
# and is not built here: release builds every target with g++, asan runs every test with the
# debug checks on (docs/building.md, "The test command's time").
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

scripts/install-deps.sh --browser --web
phase "install"

jobs=$(nproc)
for preset in release asan tsan; do
  echo "==== ${preset}: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  phase "${preset}: build"
  echo "==== ${preset}: test"
  ctest --preset "$preset" -j "$jobs"
  phase "${preset}: test"
done

# ICU for the web build, on its own so that its time shows (nothing to do once built: its cache is
# outside the build tree); the web preset's configure takes it from there.
echo "==== web: ICU"
KESTRAVA_ICU_JOBS=$jobs scripts/build-icu-web.sh >/dev/null
phase "web: ICU"
echo "==== web: configure and build"
cmake --preset web >/dev/null
cmake --build --preset web -j "$jobs"
phase "web: build"
echo "==== web: test (node)"
ctest --preset web -j "$jobs"
phase "web: test"

echo "==== browser tests"
tests/browser/run.sh
phase "browser tests"
