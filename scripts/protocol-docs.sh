#!/usr/bin/env bash
# Writes the phone protocol as JSON Schema and as a readable reference, docs/protocol.schema.json
# and docs/protocol.md, from the catalogue (sim/protocol/protocol_catalogue.cc) with kestrava-sim.
# Usage: scripts/protocol-docs.sh                  build kestrava-sim (release) and refresh both
#        scripts/protocol-docs.sh --check DIR SIM  write both into DIR with the program SIM and fail
#                                                  when the committed ones differ (a ctest does)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
files=(protocol.schema.json protocol.md)

# write SIM DIR: both files into DIR.
write() {
  "$1" --protocol-schema >"$2/protocol.schema.json.new"
  "$1" --protocol-doc >"$2/protocol.md.new"
  for f in "${files[@]}"; do mv "$2/$f.new" "$2/$f"; done
}

if [[ "${1:-}" == "--check" ]]; then
  out="$2"
  mkdir -p "$out"
  write "$3" "$out"
  status=0
  for f in "${files[@]}"; do
    if ! cmp -s "$out/$f" "$root/docs/$f"; then
      echo "docs/$f is out of date: the protocol catalogue changed since it was written." >&2
      diff -u "$root/docs/$f" "$out/$f" | head -n 30 >&2 || true
      status=1
    fi
  done
  if ((status != 0)); then
    echo "Refresh with scripts/protocol-docs.sh and commit the result." >&2
  fi
  exit $status
fi

cd "$root"
cmake --preset release >/dev/null
cmake --build --preset release --target kestrava-sim
write build/release/sim/kestrava-sim docs
echo "Wrote docs/protocol.schema.json and docs/protocol.md"
