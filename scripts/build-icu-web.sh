#!/usr/bin/env bash
# Builds ICU for the web build: Debian's ICU source (the version libicu-dev has, so the page formats
# as the native build does) compiled with emscripten into static libraries, its data cut to the
# items scripts/icu-web-data.txt names. Built once per machine into a cache folder keyed by this
# script, the item list and the compiler; prints that folder (the install prefix) on its last line.
# Usage: scripts/build-icu-web.sh   (KESTRAVA_ICU_JOBS sets the parallel jobs, 6 by default)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
items="$here/icu-web-data.txt"
jobs=${KESTRAVA_ICU_JOBS:-6}

package_version=$(dpkg-query -W -f='${Version}' libicu-dev 2>/dev/null) || {
  echo "build-icu-web: libicu-dev is not installed: run scripts/install-deps.sh --web" >&2
  exit 1
}
version=${package_version%%-*}
key=$({
  cat "$0" "$items"
  em++ --version | head -n 1
  echo "$package_version"
} | sha256sum | cut -c1-12)
cache="${XDG_CACHE_HOME:-$HOME/.cache}/kestrava"
prefix="$cache/icu-web-$version-$key"
if [[ -f "$prefix/.complete" ]]; then
  echo "$prefix"
  exit 0
fi

# One build at a time per machine; a second caller waits for the first and takes its result.
mkdir -p "$cache"
exec 9>"$cache/icu-web.lock"
flock 9
if [[ -f "$prefix/.complete" ]]; then
  echo "$prefix"
  exit 0
fi

started=$SECONDS
work=$(mktemp -d "$cache/icu-web-build.XXXXXX")
log="$cache/icu-web-$version-$key.log"
trap 'rm -rf "$work"' EXIT
: >"$log"
# step NAME COMMAND...: runs one step into the log; on failure shows the log's end.
step() {
  local name=$1
  shift
  echo "build-icu-web: $name" >&2
  if ! "$@" >>"$log" 2>&1; then
    echo "build-icu-web: $name failed; the end of $log:" >&2
    tail -n 40 "$log" >&2
    exit 1
  fi
}
# em++ optimises JavaScript with Debian's acorn, which a node from outside Debian does not find.
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"

cd "$work"
if ! apt-cache showsrc icu 2>/dev/null | grep -q '^Package: icu$'; then
  echo "build-icu-web: apt knows no source packages: run scripts/install-deps.sh --web" >&2
  exit 1
fi
step "fetching Debian's icu $package_version source" \
  apt-get source --download-only "icu=$package_version"
step "unpacking it with Debian's patches" dpkg-source -x ./icu_*.dsc src
source_dir="$work/src/source"
dat="$source_dir/data/in/icudt${version%%.*}l.dat"

# The host's build of the tools that make the data (ICU's documented way to cross-compile): the
# libraries with the stub data, then the tools; the target build finds them with --with-cross-build.
mkdir host
(
  cd host
  step "configuring the host tools" env CC=gcc CXX=g++ CFLAGS=-O2 CXXFLAGS=-O2 \
    nice -n 10 "$source_dir/configure" --disable-tests --disable-samples --disable-extras \
    --disable-icuio --disable-layoutex
  step "preparing the host build's folders" make lib bin config/icucross.mk config/icucross.inc
  for dir in stubdata common i18n tools; do
    step "building the host's $dir" nice -n 10 make -j "$jobs" -C "$dir"
  done
)
icupkg() { LD_LIBRARY_PATH="$work/host/lib" "$work/host/bin/icupkg" "$@"; }

# The data: Debian's source carries it prebuilt (data/in), so it is cut with ICU's icupkg, keeping
# the listed items; a pattern that keeps nothing is an error (a misspelt or vanished item).
icupkg -l "$dat" | sort >all-items.txt
patterns=()
while IFS= read -r line; do
  line=${line%%#*}
  line=${line//[[:space:]]/}
  [[ -n "$line" ]] && patterns+=("$line")
done <"$items"
: >kept-items.txt
for pattern in "${patterns[@]}"; do
  found=false
  while IFS= read -r item; do
    # shellcheck disable=SC2053  # the pattern is meant to match as a pattern
    if [[ "$item" == $pattern ]]; then
      echo "$item" >>kept-items.txt
      found=true
    fi
  done <all-items.txt
  if ! $found; then
    echo "build-icu-web: '$pattern' in $items matches no ICU data item" >&2
    exit 1
  fi
done
sort -u kept-items.txt -o kept-items.txt
comm -23 all-items.txt kept-items.txt >removed-items.txt
# icupkg names the items after the output file, which keeps the input's name.
mkdir cut
step "cutting the data to $(wc -l <kept-items.txt) of $(wc -l <all-items.txt) items" \
  icupkg -r removed-items.txt "$dat" "cut/$(basename "$dat")"
mv "cut/$(basename "$dat")" "$dat"

# The target build: the two static libraries ICU's own make builds; the data becomes a third one
# through C (genccode), as ICU's packaging of it writes either gcc assembly or an ELF object.
mkdir target
(
  cd target
  step "configuring ICU for emscripten" nice -n 10 emconfigure "$source_dir/configure" \
    --host=wasm32-unknown-linux-gnu --with-cross-build="$work/host" --prefix="$prefix.tmp" \
    --enable-static --disable-shared --disable-tools --disable-tests --disable-samples \
    --disable-extras --disable-icuio --disable-layoutex CFLAGS=-O2 CXXFLAGS=-O2
  rm -rf "$prefix.tmp"
  step "preparing the target build's folders" make lib
  for dir in common i18n; do
    step "building ICU's $dir with emscripten (-j $jobs)" nice -n 10 emmake make -j "$jobs" -C "$dir"
    step "installing ICU's $dir into $prefix" emmake make -C "$dir" install
  done
  # genccode names the C array after its input file: ICU's libraries look for icudt<major>_dat.
  entry="icudt${version%%.*}"
  cp "$dat" "$entry.dat"
  step "turning the data into C" env LD_LIBRARY_PATH="$work/host/lib" "$work/host/bin/genccode" \
    -d . "$entry.dat"
  step "compiling the data" emcc -O2 -I"$source_dir/common" -c "${entry}_dat.c" -o "${entry}_dat.o"
  step "installing the data into $prefix" emar rcs "$prefix.tmp/lib/libicudata.a" "${entry}_dat.o"
)
rm -rf "$prefix"
mv "$prefix.tmp" "$prefix"
cp "$work/kept-items.txt" "$prefix/data-items.txt"
touch "$prefix/.complete"
rm -f "$log"
echo "build-icu-web: ICU $version for the web built in $((SECONDS - started)) s (-j $jobs)" >&2
echo "$prefix"
