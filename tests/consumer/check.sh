#!/bin/sh
# Installs the built tree into a scratch prefix, then builds a consumer
# program against it three ways: find_package, pkg-config, and as a
# subdirectory of the consumer's own tree, whose own targets "crt" and
# "crt_core" must not clash with quinvel's. In each way the consumer
# reaches the public headers and no other header of quinvel's source.
set -eu
build_dir=$1
source_dir=$2
scratch=$3

fail() {
  echo "consumer check: $*" >&2
  exit 1
}

rm -rf "$scratch"
mkdir -p "$scratch"
cmake --install "$build_dir" --prefix "$scratch/prefix" >/dev/null

# The installed headers are the public ones and only those.
headers=$(cd "$scratch/prefix/include" && find . -type f | sort | tr '\n' ' ')
[ "$headers" = "./quinvel/crt.hpp ./quinvel/quinvel.hpp " ] || fail "installed headers: $headers"

# The library's manual page, found where man looks in the installed tree.
manual=$scratch/prefix/share/man/man3/quinvel.3.gz
gzip -dc "$manual" 2>/dev/null | cmp -s - "$source_dir/doc/quinvel.3" ||
  fail "the installed quinvel.3.gz is not doc/quinvel.3"
if command -v man >/dev/null 2>&1; then
  [ "$(MANPATH=$scratch/prefix/share/man man -w 3 quinvel)" = "$manual" ] ||
    fail "man 3 quinvel does not find the installed page"
fi

# private_headers_unreached BUILD_DIR: each reach_* target of the consumer
# includes one header that is not quinvel's interface; none may compile,
# and each for want of its header.
private_headers_unreached() {
  for target in reach_crt_keys_hpp reach_crt_output_hpp reach_charcodes_charcodes_hpp \
                reach_quinvel_touche_hpp; do
    if cmake --build "$1" --target "$target" >"$1/$target.log" 2>&1; then
      fail "$(basename "$1"): a consumer compiles $target"
    fi
    grep -q 'No such file or directory' "$1/$target.log" ||
      { cat "$1/$target.log" >&2; fail "$(basename "$1"): $target failed for another cause"; }
  done
}

# consumer_tree NAME CMAKE_ARGS...: configures and builds the consumer tree.
consumer_tree() {
  name=$1
  shift
  cmake -S "$source_dir/tests/consumer" -B "$scratch/$name" -G Ninja "$@" >"$scratch/$name.log" 2>&1 &&
    cmake --build "$scratch/$name" >>"$scratch/$name.log" 2>&1 ||
    { cat "$scratch/$name.log" >&2; fail "the $name consumer does not build"; }
  [ "$("$scratch/$name/consumer" </dev/null)" = "consumer ok" ] || fail "the $name consumer is wrong"
  [ "$("$scratch/$name/console_only" </dev/null)" = "consumer ok" ] || fail "the $name console-only program is wrong"
  readelf -d "$scratch/$name/console_only" | grep -q 'NEEDED.*libstdc++' &&
    fail "the $name console-only program loads the C++ run time"
  private_headers_unreached "$scratch/$name"
}

# The names the installed archives give a program: every one it may meet
# at its link, a strong definition, is quinvel's (in its namespace or
# prefixed quinvel_), so that none clashes with a name of the program's.
# AddressSanitizer adds a mark of its own beside each global (__odr_asan).
lib_dir=$(dirname "$(ls "$scratch"/prefix/lib*/libquinvel.a)")
foreign=$(nm -g --defined-only -C "$lib_dir"/libquinvel*.a | sed -n 's/^[0-9a-f]* [TDBR] //p' |
  grep -v -e '^quinvel::' -e '^quinvel_' -e '^__odr_asan\.' || true)
[ -z "$foreign" ] || fail "the archives define names that are not quinvel's: $(echo "$foreign" | tr '\n' ' ')"

# A shared object made of the whole archives exports only the public
# interface: each name of quinvel's it exports is one the public headers
# declare (their comments left out).
c++ -std=c++20 ${CXXFLAGS:-} -fPIC -shared -o "$scratch/libwhole.so" -I"$scratch/prefix/include" \
  "$source_dir/tests/consumer/shared.cpp" -Wl,--whole-archive "$lib_dir/libquinvel.a" "$lib_dir/libquinvel_crt.a" \
  "$lib_dir/libquinvel_crt_core.a" -Wl,--no-whole-archive || fail "the archives do not link into a shared object"
public_words=$(sed 's://.*::' "$scratch"/prefix/include/quinvel/*.hpp | tr -c 'A-Za-z0-9_\n' '\n' | sort -u)
exported=$(nm -D --defined-only -C "$scratch/libwhole.so" | sed -n 's/^[0-9a-f]* [A-Za-z] //p' | grep '^quinvel::')
internal=$(echo "$exported" | while read -r symbol; do
  name=$(echo "$symbol" | sed 's/(.*//; s/<.*//; s/.*:://')
  echo "$public_words" | grep -qx -- "$name" || echo "$symbol"
done)
[ -z "$internal" ] ||
  fail "a shared object of the archives exports $(echo "$internal" | wc -l) internal names: $(echo "$internal" | head -5 | tr '\n' ' ')"

consumer_tree by-package -DCMAKE_PREFIX_PATH="$scratch/prefix"

pc_dir=$(ls -d "$scratch"/prefix/lib*/pkgconfig)
pc_flags=$(PKG_CONFIG_PATH=$pc_dir pkg-config --cflags --libs quinvel)
case " $pc_flags " in
  *" -std="*) fail "pkg-config gives a language standard: $pc_flags" ;;
esac
grep -q '^Description:.*C++20 or later' "$pc_dir/quinvel.pc" ||
  fail "the .pc description does not say that C++20 or later is needed"
# shellcheck disable=SC2086
c++ -std=c++20 ${CXXFLAGS:-} -o "$scratch/by-pkg-config" "$source_dir/tests/consumer/main.cpp" \
  $pc_flags ${LDFLAGS:-} || fail "the pkg-config consumer does not build"
[ "$("$scratch/by-pkg-config" </dev/null)" = "consumer ok" ] || fail "the pkg-config consumer is wrong"
# A consumer on a later standard keeps it.
# shellcheck disable=SC2086
c++ -std=c++23 ${CXXFLAGS:-} -o "$scratch/by-pkg-config-c++23" "$source_dir/tests/consumer/later_standard.cpp" \
  $pc_flags ${LDFLAGS:-} || fail "the pkg-config consumer on C++23 does not build"
[ "$("$scratch/by-pkg-config-c++23" </dev/null)" = "consumer ok" ] || fail "the C++23 consumer is wrong"

# The headers name the version the package has.
# shellcheck disable=SC2086
c++ -std=c++20 ${CXXFLAGS:-} -o "$scratch/version" "$source_dir/tests/consumer/version.cpp" \
  $pc_flags ${LDFLAGS:-} || fail "the version program does not build"
header_version=$("$scratch/version" </dev/null | tail -n 1)
package_version=$(PKG_CONFIG_PATH=$pc_dir pkg-config --modversion quinvel)
[ "$header_version" = "$package_version" ] ||
  fail "the headers say version $header_version, the package $package_version"

# below_standard_says_so COMPILER FLAGS...: a consumer below C++20 fails,
# and the first error says what is needed; the headers give no other.
below_standard_says_so() {
  # shellcheck disable=SC2086
  if "$@" -fsyntax-only "$source_dir/tests/consumer/version.cpp" $pc_flags >"$scratch/below.log" 2>&1; then
    fail "$* compiles the headers"
  fi
  errors=$(grep -c 'error:' "$scratch/below.log" || true)
  { [ "$errors" = 1 ] && grep 'error:' "$scratch/below.log" | grep -q 'C++20'; } ||
    { cat "$scratch/below.log" >&2; fail "$*: not one error that says C++20 is needed"; }
}
below_standard_says_so c++ -std=c++17
if command -v clang++ >/dev/null 2>&1; then
  below_standard_says_so clang++ -std=c++17
fi

# The archives are built for libstdc++; a consumer on libc++ is told so,
# by the pkg-config flags and by the CMake package, when it compiles.
if echo '#include <cstddef>' | clang++ -stdlib=libc++ -x c++ -fsyntax-only - >/dev/null 2>&1; then
  # shellcheck disable=SC2086
  if clang++ -std=c++20 -stdlib=libc++ -o "$scratch/by-libcxx" "$source_dir/tests/consumer/main.cpp" \
      $pc_flags >"$scratch/libcxx.log" 2>&1; then
    fail "a consumer on libc++ builds against archives made for libstdc++"
  fi
  grep -q 'error:.*libstdc++' "$scratch/libcxx.log" && ! grep -q 'undefined reference' "$scratch/libcxx.log" ||
    { cat "$scratch/libcxx.log" >&2; fail "a consumer on libc++ (pkg-config) is not told why it fails"; }
  if cmake -S "$source_dir/tests/consumer" -B "$scratch/by-package-libcxx" -G Ninja \
      -DCMAKE_PREFIX_PATH="$scratch/prefix" -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_CXX_FLAGS=-stdlib=libc++ -DCMAKE_EXE_LINKER_FLAGS=-stdlib=libc++ >"$scratch/libcxx-cmake.log" 2>&1 &&
    cmake --build "$scratch/by-package-libcxx" --target consumer >>"$scratch/libcxx-cmake.log" 2>&1; then
    fail "a consumer on libc++ builds against the CMake package made for libstdc++"
  fi
  grep -q 'error:.*libstdc++' "$scratch/libcxx-cmake.log" ||
    { cat "$scratch/libcxx-cmake.log" >&2; fail "a consumer on libc++ (CMake) is not told why it fails"; }
fi

consumer_tree by-subdirectory -DQUINVEL_SOURCE_DIR="$source_dir"

test -x "$scratch/prefix/bin/charcodes"
echo "consumer builds: find_package, pkg-config (C++20 and C++23), add_subdirectory beside targets crt and crt_core"
echo "private headers out of reach in each; man 3 quinvel finds the installed page"
echo "the headers' version is the package's; below C++20 and on libc++ a consumer is told why it fails"
echo "the archives define and export quinvel's names only"
