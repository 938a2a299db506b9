#!/usr/bin/env bash
# Tests of the simulator page: its pure modules under node's test runner (tests/sim/http/static),
# then the browser tests: starts the simulator with the README's run command (scripts/run-sim.sh,
# which builds it first) on a free port with a copy of the demo data (one job description holding
# markup), drives Debian's chromium through Playwright with node's test runner, and stops the
# simulator (the gallery's test starts its own from the same build). Screenshots of each step go
# to build/<preset>/browser-screenshots.
# Usage: tests/browser/run.sh [--dev]   (--dev: the debug build instead of the release build)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
preset=release
run_options=()
if [[ "${1:-}" == "--dev" ]]; then
  preset=dev
  run_options=(--dev)
fi
chromium=${KESTRAVA_CHROMIUM:-/usr/bin/chromium}

if [[ ! -x $chromium ]]; then
  echo "browser tests: no chromium at $chromium (scripts/install-deps.sh --browser installs it)" >&2
  exit 1
fi

work=$(mktemp -d)
sim_pid=
cleanup() {
  if [[ -n $sim_pid ]] && kill -0 "$sim_pid" 2>/dev/null; then
    kill "$sim_pid"
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The page's pure modules first, under node alone (tests/sim/http/static).
node --test "$root"/tests/sim/http/static/*.test.mjs

# Playwright's core never downloads a browser; the tests use the system's chromium. The gallery,
# whose test runs here, is a package of its own.
(cd "$here" && npm ci --no-audit --no-fund --loglevel=error)
(cd "$root/tools/gallery" && npm ci --no-audit --no-fund --loglevel=error)

python3 - "$root/sim/stand_ins/demo_data.json" "$work/data.json" <<'PY'
import json, sys
data = json.load(open(sys.argv[1]))
for segment in data["segments"]:
    record = segment["record"]
    if record.get("Action") == "Started":
        record["JobDescription"] = "<script>window.__kestravaInjected = 1</script>" + record["JobDescription"]
        break
json.dump(data, open(sys.argv[2], "w"))
PY

# A fresh settings folder and a fixed locale, so every run starts alike.
export KESTRAVA_DATA_DIR="$work/settings" LANG=C.UTF-8 LC_ALL=C.UTF-8
unset LANGUAGE
"$root/scripts/run-sim.sh" "${run_options[@]+"${run_options[@]}"}" --port 0 --data "$work/data.json" \
  --quiet >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!

# The run command builds first when the build is not up to date, so the wait is long; it ends as
# soon as the simulator prints its address or the command stops.
url=
for _ in $(seq 1 18000); do
  url=$(sed -n 's/^Kestrava Watch simulator: open \(http:[^ ]*\).*/\1/p' "$work/sim.out" | head -n 1)
  [[ -n $url ]] && break
  if ! kill -0 "$sim_pid" 2>/dev/null; then break; fi
  sleep 0.1
done
if [[ -z $url ]]; then
  echo "browser tests: scripts/run-sim.sh did not start the simulator" >&2
  tail -n 50 "$work/sim.out" "$work/sim.err" >&2 || true
  exit 1
fi

shots="$root/build/$preset/browser-screenshots"
rm -rf "$shots"
mkdir -p "$shots"

status=0
KESTRAVA_SIM_URL=$url KESTRAVA_SCREENSHOTS=$shots KESTRAVA_CHROMIUM=$chromium \
  KESTRAVA_SIM_BINARY="$root/build/$preset/sim/kestrava-sim" \
  node --test --test-concurrency=1 "$here"/*.test.mjs || status=$?
if ((status != 0)); then
  echo "browser tests: the simulator's log follows" >&2
  tail -n 50 "$work/sim.err" >&2 || true
fi
echo "browser tests: screenshots in $shots"
exit "$status"
