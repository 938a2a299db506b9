#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the simulator need; only what is missing.
# Usage: scripts/install-deps.sh [--browser]   (--browser adds chromium and node for the page tests)
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang clang-format libclang-rt-14-dev
  libicu-dev libsqlite3-dev libcurl4-openssl-dev libplist-dev
  nlohmann-json3-dev libfmt-dev libcpp-httplib-dev libcli11-dev libhowardhinnant-date-dev
  libgtest-dev libgmock-dev libbenchmark-dev python3 python3-jsonschema ccache
)
if [[ "${1:-}" == "--browser" ]]; then
  # The Japanese font: the page and the gallery's pictures show the ja texts, not boxes.
  packages+=(chromium nodejs npm fonts-ipafont-gothic)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# Node and npm may come from outside Debian on some machines; a working pair is enough.
if [[ "${1:-}" == "--browser" ]] && command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do [[ "$p" == nodejs || "$p" == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
