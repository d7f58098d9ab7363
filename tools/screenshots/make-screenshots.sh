#!/bin/sh
# Draws the screens of charcodes into doc/screens/{menu,codes,table,caractere}.svg:
# configures a build with QUINVEL_BUILD_SCREENSHOTS=ON, builds the drawing
# program with charcodes, and runs it on an 80x25 UTF-8 pseudo-terminal.
#
#   tools/screenshots/make-screenshots.sh [build directory]
#
# The build directory defaults to build-screenshots at the top of the tree.
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
# What the build needs: the program, the screen-test harness (libvterm) and
# the tests the top-level build configures (GoogleTest).
"$root/scripts/deps" cmake ninja-build g++ pkg-config libgtest-dev libvterm-dev >&2
build=${1:-"$root/build-screenshots"}
out="$root/doc/screens"

generator=""
if [ ! -f "$build/CMakeCache.txt" ] && command -v ninja >/dev/null 2>&1; then
  generator="-GNinja"
fi

cmake -S "$root" -B "$build" $generator -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUINVEL_BUILD_PROGRAM=ON -DQUINVEL_BUILD_SCREENSHOTS=ON
if ! cmake --build "$build" --target charcodes_screenshots; then
  echo "make-screenshots.sh: charcodes_screenshots did not build; the errors above say why" \
       "(the top-level CMakeLists.txt always adds tools/screenshots, which builds the" \
       "program when QUINVEL_BUILD_SCREENSHOTS is ON, as here)" >&2
  exit 1
fi

tool=$(find "$build" -type f -name charcodes_screenshots -perm -u+x | head -n 1)
if [ -z "$tool" ]; then
  echo "make-screenshots.sh: charcodes_screenshots not found under $build" >&2
  exit 1
fi

mkdir -p "$out"
"$tool" "$out"
