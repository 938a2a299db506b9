#!/usr/bin/env bash
# The benchmark report: builds the release preset's benchmarks, the simulator and the programs
# that time and weigh it, installs chromium and the browser tests' Playwright for the page's
# tap-to-paint rows, builds the file page (scripts/build-web.sh) for its rows, then prints each
# measured row (min and median over repetitions) and whether it meets its goal. Options go to bench/report.py, for example
#   scripts/bench.sh --repetitions 10 --memory-seconds 600   (the full ten-minute memory soak)
# The report goes to standard output, the benchmarks' own output to standard error.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --browser
# Playwright's core never downloads a browser; the page is timed in the system's chromium.
(cd tools/gallery && npm ci --no-audit --no-fund --loglevel=error) >&2
echo "==== release: configure and build" >&2
cmake --preset release >/dev/null
targets=(screens_bench kestrava-sim sim_http_latency sim_memory_baseline)
# The link's benchmarks are built where the link is.
if cmake --build --preset release --target help | grep -q '^platform_phone_link_bench:'; then
  targets+=(platform_phone_link_bench)
fi
cmake --build --preset release -j "$(nproc)" --target "${targets[@]}" >&2
# The file page's rows: the web build's page, when emscripten is there (its rows read "not
# measured" otherwise).
if command -v em++ >/dev/null; then
  echo "==== web: the file page" >&2
  scripts/build-web.sh >&2 || echo "bench: the file page was not built" >&2
fi
exec python3 bench/report.py --build build/release "$@"
