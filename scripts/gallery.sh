#!/usr/bin/env bash
# The picture gallery of the watch's screens in every language at every watch size: builds
# kestrava-sim as scripts/run-sim.sh does (release unless --dev), then tools/gallery/gallery.mjs
# runs it once per language, takes a picture of every screen and alert at each size with Debian's
# chromium, writes DIR/<screen>/<language>-<size>.png and DIR/index.html, names the texts that do
# not fit and reports the contrast of every text.
# Usage: scripts/gallery.sh [--dev | --sim FILE] [--out DIR] [--languages en,fr-CA]
#                           [--screens name,...] [--sizes 40mm,49mm] [--data FILE]
#                           [--fail-on-overflow] [--list]
# --sim runs the given kestrava-sim without building; the other options go to gallery.mjs (its
# --help explains them). See docs/gallery.md.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

preset=release
sim=
options=()
while (($#)); do
  case $1 in
    --dev) preset=dev ;;
    --sim)
      [[ $# -ge 2 ]] || { echo "gallery: --sim needs a file" >&2; exit 2; }
      sim=$2
      shift
      ;;
    --sim=*) sim=${1#--sim=} ;;
    *) options+=("$1") ;;
  esac
  shift
done

# Playwright's core, which the browser tests use too; it never downloads a browser. gallery.mjs
# loads it at start, so even listing the screens needs it.
if [[ ! -d $root/tools/gallery/node_modules/playwright-core ]]; then
  "$root/scripts/install-deps.sh" --browser
  (cd "$root/tools/gallery" && npm ci --no-audit --no-fund --loglevel=error)
fi

# Listing the screens or the options needs no simulator.
for option in "${options[@]+"${options[@]}"}"; do
  if [[ $option == --list || $option == --help ]]; then
    exec node "$root/tools/gallery/gallery.mjs" "${options[@]}"
  fi
done

chromium=${KESTRAVA_CHROMIUM:-/usr/bin/chromium}
if [[ -z $sim ]]; then
  "$root/scripts/install-deps.sh" --browser
  echo "==== building kestrava-sim (${preset})"
  (cd "$root" && cmake --preset "$preset" >/dev/null &&
    cmake --build --preset "$preset" --target kestrava-sim -j "$(nproc)")
  sim="$root/build/${preset}/sim/kestrava-sim"
fi
if [[ ! -x $chromium ]]; then
  echo "gallery: no chromium at $chromium (scripts/install-deps.sh --browser installs it)" >&2
  exit 1
fi

KESTRAVA_CHROMIUM=$chromium exec node "$root/tools/gallery/gallery.mjs" --sim "$sim" \
  "${options[@]+"${options[@]}"}"
