#!/usr/bin/env bash
# Runs one fuzz target over its seed corpus, then fuzzes for SECONDS more. New inputs go to
# WORKDIR/new (never into the seed corpus); a crash, leak or time-out is kept as
# WORKDIR/crash-*, leak-* or timeout-* and fails the run.
#   run_fuzz_target.sh BINARY CORPUS SECONDS WORKDIR [libFuzzer options...]
set -euo pipefail
binary=$1 corpus=$2 seconds=$3 workdir=$4
shift 4
mkdir -p "$workdir/new"
exec "$binary" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 -max_len=65536 \
  -print_final_stats=1 -artifact_prefix="$workdir/" "$@" "$workdir/new" "$corpus"
