#!/usr/bin/env bash
# Fuzzes the readers of outside input for longer than the test command does.
#   scripts/fuzz.sh                  every target, 60 seconds each
#   scripts/fuzz.sh TARGET [SECONDS] one target (link_frame, strings_file, ...), 60 s by default
# Builds the fuzz targets of the asan preset first. New inputs land in
# build/asan/fuzz/runs/<target>/new and a crash as build/asan/fuzz/runs/<target>/crash-*; add a
# finding to fuzz/corpus/<target> with its fix.
set -euo pipefail
cd "$(dirname "$0")/.."

target=${1:-all}
seconds=${2:-60}

cmake --preset asan >/dev/null
cmake --build --preset asan --target kestrava_fuzz -j "$(nproc)"

mapfile -t targets < <(sed -n 's/^kestrava_fuzz_target(\([a-z_]*\).*/\1/p' fuzz/CMakeLists.txt)
if [[ $target != all ]]; then
  if [[ ! " ${targets[*]} " =~ " $target " ]]; then
    echo "fuzz.sh: no target '$target'; the targets are: ${targets[*]}" >&2
    exit 2
  fi
  targets=("$target")
fi

for name in "${targets[@]}"; do
  echo "==== fuzz_${name}: ${seconds} s"
  fuzz/run_fuzz_target.sh "build/asan/fuzz/fuzz_${name}" "fuzz/corpus/${name}" "$seconds" \
    "build/asan/fuzz/runs/${name}"
done
