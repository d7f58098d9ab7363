#!/bin/sh
# Installs the built tree into a scratch prefix, then builds a consumer
# program against it three ways: find_package, pkg-config, and as a
# subdirectory of the consumer's own tree.
set -eu
build_dir=$1
source_dir=$2
scratch=$3

rm -rf "$scratch"
mkdir -p "$scratch"
cmake --install "$build_dir" --prefix "$scratch/prefix" >/dev/null

# The installed headers are the public ones and only those.
headers=$(cd "$scratch/prefix/include" && find . -type f | sort | tr '\n' ' ')
if [ "$headers" != "./quinvel/crt.hpp ./quinvel/quinvel.hpp " ]; then
  echo "installed headers: $headers" >&2
  exit 1
fi

cmake -S "$source_dir/tests/consumer" -B "$scratch/by-package" -G Ninja \
  -DCMAKE_PREFIX_PATH="$scratch/prefix" >/dev/null
cmake --build "$scratch/by-package" >/dev/null
test "$("$scratch/by-package/consumer" </dev/null)" = "consumer ok"

libdir=$(ls -d "$scratch"/prefix/lib*/pkgconfig)
# shellcheck disable=SC2086
c++ ${CXXFLAGS:-} -o "$scratch/by-pkg-config" "$source_dir/tests/consumer/main.cpp" \
  $(PKG_CONFIG_PATH=$libdir pkg-config --cflags --libs quinvel) ${LDFLAGS:-}
test "$("$scratch/by-pkg-config" </dev/null)" = "consumer ok"

cmake -S "$source_dir/tests/consumer" -B "$scratch/by-subdirectory" -G Ninja \
  -DQUINVEL_SOURCE_DIR="$source_dir" >/dev/null
cmake --build "$scratch/by-subdirectory" >/dev/null
test "$("$scratch/by-subdirectory/consumer" </dev/null)" = "consumer ok"

test -x "$scratch/prefix/bin/charcodes"
echo "consumer builds: find_package, pkg-config, add_subdirectory"
