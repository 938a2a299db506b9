#!/usr/bin/env bash
# Tests of the simulator page: its pure modules under node's test runner (tests/sim/http/static),
# then the browser tests, one suite on two targets: the page the simulator serves and the file page
# (build/web/kestrava-watch.html, the watch inside, opened from file://). It starts the simulator
# with the README's run command (scripts/run-sim.sh, which builds it first) on a free port with a
# copy of the demo data (one job description holding markup), drives Debian's chromium through
# Playwright with node's test runner, and stops the simulator (the gallery's test starts its own
# from the same build). When the file page has not been built (scripts/build-web.sh), the file
# target runs on a file page whose watch is a stand-in answered by the simulator, and says so.
# Screenshots of each step go to build/<preset>/browser-screenshots/<target>.
# Usage: tests/browser/run.sh [--dev] [--file-page PATH]
#   --dev: the debug build instead of the release build; --file-page: the file page to test
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
preset=release
run_options=()
file_page=$root/build/web/kestrava-watch.html
while (($#)); do
  case $1 in
    --dev) preset=dev; run_options=(--dev) ;;
    --file-page) file_page=$(realpath "$2"); shift ;;
    *) echo "usage: $0 [--dev] [--file-page PATH]" >&2; exit 2 ;;
  esac
  shift
done
chromium=${KESTRAVA_CHROMIUM:-/usr/bin/chromium}

if [[ ! -x $chromium ]]; then
  echo "browser tests: no chromium at $chromium (scripts/install-deps.sh --browser installs it)" >&2
  exit 1
fi

work=$(mktemp -d)
sim_pid=
stop_simulator() {
  if [[ -n $sim_pid ]] && kill -0 "$sim_pid" 2>/dev/null; then
    kill "$sim_pid"
    wait "$sim_pid" 2>/dev/null || true
  fi
  sim_pid=
}
cleanup() {
  stop_simulator
  rm -rf "$work"
}
trap cleanup EXIT

# The page's pure modules first, under node alone (tests/sim/http/static).
node --test "$root"/tests/sim/http/static/*.test.mjs

# Playwright's core never downloads a browser; the tests use the system's chromium, launched by
# the gallery's tools/gallery/chromium.mjs, so Playwright is installed in the gallery's package.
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

# A fixed locale, so every run starts alike.
export LANG=C.UTF-8 LC_ALL=C.UTF-8
unset LANGUAGE

# start_simulator NAME: a simulator with a fresh settings folder, as every target starts from the
# watch's start-up; sets url.
start_simulator() {
  export KESTRAVA_DATA_DIR="$work/settings-$1"
  "$root/scripts/run-sim.sh" "${run_options[@]+"${run_options[@]}"}" --port 0 --data "$work/data.json" \
    --quiet >"$work/sim.out" 2>"$work/sim.err" &
  sim_pid=$!
  # The run command builds first when the build is not up to date, so the wait is long; it ends
  # as soon as the simulator prints its address or the command stops.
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
}

shots="$root/build/$preset/browser-screenshots"
rm -rf "$shots"

# suite TARGET PAGE_URL [VARIABLE=VALUE...]: the whole suite on one target.
status=0
suite() {
  local target=$1 page_url=$2
  shift 2
  echo "==== browser tests on the ${target} page: ${page_url}"
  mkdir -p "$shots/$target"
  env KESTRAVA_TARGET="$target" KESTRAVA_PAGE_URL="$page_url" KESTRAVA_SIM_URL="$url" \
    KESTRAVA_SCREENSHOTS="$shots/$target" KESTRAVA_CHROMIUM="$chromium" \
    KESTRAVA_SIM_BINARY="$root/build/$preset/sim/kestrava-sim" "$@" \
    node --test --test-concurrency=1 "$here"/*.test.mjs && return
  status=$?
  echo "browser tests: the ${target} page failed" >&2
  if [[ -n $url ]]; then
    echo "browser tests: the simulator's log follows" >&2
    tail -n 50 "$work/sim.err" >&2 || true
  fi
}

start_simulator server
suite server "$url"
stop_simulator
# The file page holds its own watch: no simulator.
url=
if [[ -f $file_page ]]; then
  if [[ -n $(find "$root/sim/http/static" -newer "$file_page" -type f | head -n 1) ]]; then
    echo "browser tests: $file_page is older than the page's sources (scripts/build-web.sh)" >&2
  fi
  suite file "file://$file_page"
else
  # Without the compiled watch the file page is built on a stand-in of its window.kestrava that
  # forwards to the running simulator, so that the page's own side is still tested from file://.
  echo "browser tests: no file page at $file_page (scripts/build-web.sh builds it):" \
    "the file target runs on a stand-in watch answered by the simulator"
  start_simulator file
  (cd "$root/sim/http/file_page" && npm ci --no-audit --no-fund --loglevel=error)
  node "$root/sim/http/file_page/build.mjs" --module "$here/stand_in_watch.js" \
    --out "$work/kestrava-watch-stand-in.html" >/dev/null
  suite file "file://$work/kestrava-watch-stand-in.html?sim=$url" KESTRAVA_FILE_STAND_IN=1
fi
echo "browser tests: screenshots in $shots"
exit "$status"
