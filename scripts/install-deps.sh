#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the simulator need; only what is missing.
# Usage: scripts/install-deps.sh [--browser] [--web]
#   --browser adds chromium and node for the page tests; --web adds emscripten for the web build
#   (and node, which runs its tests) and the source-package entry that ICU's source comes from.
set -euo pipefail

browser=false
web=false
for arg in "$@"; do
  case "$arg" in
    --browser) browser=true ;;
    --web) web=true ;;
    *) echo "usage: $0 [--browser] [--web]" >&2; exit 2 ;;
  esac
done

packages=(
  build-essential cmake ninja-build pkg-config clang clang-format libclang-rt-14-dev
  libicu-dev libsqlite3-dev libcurl4-openssl-dev libplist-dev
  nlohmann-json3-dev libfmt-dev libcpp-httplib-dev libcli11-dev libhowardhinnant-date-dev
  libgtest-dev libgmock-dev libbenchmark-dev python3 python3-jsonschema ccache
)
if $browser; then
  # The Japanese font: the page and the gallery's pictures show the ja texts, not boxes.
  packages+=(chromium nodejs npm fonts-ipafont-gothic)
fi
if $web; then
  # node-acorn: em++ optimises a program's JavaScript with it.
  packages+=(emscripten node-acorn nodejs)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# Node and npm may come from outside Debian on some machines; a working pair is enough.
if { $browser || $web; } && command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do [[ "$p" == nodejs || "$p" == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
updated=false

# The web build compiles ICU from Debian's source package (scripts/build-icu-web.sh), the same
# version as libicu-dev: apt-get source needs a deb-src entry, added here when there is none.
if $web && ! apt-cache showsrc icu 2>/dev/null | grep -q '^Package: icu$'; then
  if ! grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    echo "Adding Debian's source packages to apt (/etc/apt/sources.list.d/kestrava-debian-src.sources)"
    printf '%s\n' 'Types: deb-src' 'URIs: http://deb.debian.org/debian' \
      'Suites: bookworm bookworm-updates' 'Components: main' \
      'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' |
      "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/kestrava-debian-src.sources >/dev/null
  fi
  "${sudo_cmd[@]}" apt-get update -qq
  updated=true
fi

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "Installing: ${missing[*]}"
$updated || "${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
