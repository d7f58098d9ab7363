#!/bin/sh
# The Debian packages: configures a build of its own for /usr, makes
# charcodes and libquinvel-dev with "cpack -G DEB", checks what each holds
# and declares, unpacks both into a scratch root, and builds against that
# root: a find_package consumer, the example program, a pkg-config
# --define-prefix consumer, and a shared object holding the static
# libraries. Exits 77 (skipped) only when a tool it needs is missing.
set -eu
source_dir=$1
scratch=$2

for tool in cmake cpack ninja c++ dpkg-deb dpkg-shlibdeps pkg-config readelf file gzip; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skipped: $tool is not installed (scripts/test installs it)"
    exit 77
  fi
done

fail() {
  echo "package check: $*" >&2
  exit 1
}

rm -rf "$scratch"
mkdir -p "$scratch"
build=$scratch/build
root=$scratch/root

# 1. The packages.
cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX=/usr -DQUINVEL_BUILD_TESTS=OFF >"$scratch/configure.log" 2>&1 ||
  { cat "$scratch/configure.log"; fail "configure failed"; }
cmake --build "$build" >"$scratch/build.log" 2>&1 || { cat "$scratch/build.log"; fail "build failed"; }
(cd "$build" && cpack -G DEB) >"$scratch/cpack.log" 2>&1 || { cat "$scratch/cpack.log"; fail "cpack failed"; }

program_deb=$(ls "$build"/charcodes_*.deb)
dev_deb=$(ls "$build"/libquinvel-dev_*.deb)
arch=$(dpkg --print-architecture)
version=$(sed -n 's/^project(quinvel VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
[ -n "$version" ] || fail "no version in CMakeLists.txt"

field() {  # field PACKAGE.deb NAME
  dpkg-deb -f "$1" "$2"
}
[ "$(field "$program_deb" Package)" = charcodes ] || fail "charcodes: wrong name"
[ "$(field "$dev_deb" Package)" = libquinvel-dev ] || fail "libquinvel-dev: wrong name"
for deb in "$program_deb" "$dev_deb"; do
  [ "$(field "$deb" Version)" = "$version-1" ] || fail "$deb: version is not $version-1"
  [ "$(field "$deb" Architecture)" = "$arch" ] || fail "$deb: architecture is not $arch"
  field "$deb" Maintainer | grep -q '<.*@.*>' || fail "$deb: no maintainer address"
  [ -n "$(field "$deb" Description)" ] || fail "$deb: no description"
done
[ "$(field "$program_deb" Section)" = utils ] || fail "charcodes: section is not utils"
[ "$(field "$dev_deb" Section)" = libdevel ] || fail "libquinvel-dev: section is not libdevel"
# charcodes needs the C library alone; libquinvel-dev nothing at all.
field "$program_deb" Depends | grep -Eqx 'libc6 \(>= [0-9.]+\)' ||
  fail "charcodes depends on: $(field "$program_deb" Depends)"
[ -z "$(field "$dev_deb" Depends)" ] || fail "libquinvel-dev depends on: $(field "$dev_deb" Depends)"

# What each package holds: file paths only, without the leading "./".
dpkg-deb -c "$program_deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | sort >"$scratch/charcodes.files"
dpkg-deb -c "$dev_deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | sort >"$scratch/libquinvel-dev.files"
cat >"$scratch/charcodes.expected" <<LIST
usr/bin/charcodes
usr/share/doc/charcodes/copyright
usr/share/man/man1/charcodes.1.gz
LIST
diff -u "$scratch/charcodes.expected" "$scratch/charcodes.files" || fail "charcodes holds other files"
libdir=$(sed -n 's|^usr/\(lib/.*\)/libquinvel\.a$|\1|p' "$scratch/libquinvel-dev.files")
[ -n "$libdir" ] || fail "libquinvel-dev holds no libquinvel.a"
# The installed headers are the public ones and only those.
grep '^usr/include/' "$scratch/libquinvel-dev.files" >"$scratch/headers" || true
printf 'usr/include/quinvel/crt.hpp\nusr/include/quinvel/quinvel.hpp\n' | diff -u - "$scratch/headers" ||
  fail "libquinvel-dev: the headers are not exactly quinvel.hpp and crt.hpp"
for file in "usr/$libdir/libquinvel.a" "usr/$libdir/libquinvel_crt.a" "usr/$libdir/libquinvel_crt_core.a" \
            "usr/$libdir/cmake/quinvel/quinvelConfig.cmake" \
            "usr/$libdir/cmake/quinvel/quinvelConfigVersion.cmake" \
            "usr/$libdir/cmake/quinvel/quinvelTargets.cmake" \
            usr/lib/pkgconfig/quinvel.pc usr/share/doc/libquinvel-dev/copyright; do
  grep -qx "$file" "$scratch/libquinvel-dev.files" || fail "libquinvel-dev lacks $file"
done
grep -Ev '^usr/(include/quinvel/|lib/pkgconfig/quinvel\.pc$|share/doc/libquinvel-dev/copyright$)' \
  "$scratch/libquinvel-dev.files" | grep -Ev "^usr/$libdir/(libquinvel(_crt|_crt_core)?\\.a|cmake/quinvel/[^/]+\\.cmake)\$" \
  >"$scratch/dev.others" || true
[ ! -s "$scratch/dev.others" ] || { cat "$scratch/dev.others"; fail "libquinvel-dev holds other files"; }

# 2. Unpacked, as dpkg would lay them out.
dpkg-deb -x "$program_deb" "$root"
dpkg-deb -x "$dev_deb" "$root"

for package in charcodes libquinvel-dev; do
  copyright=$root/usr/share/doc/$package/copyright
  head -n 1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "$package: copyright is not in the machine-readable format"
  grep -qx 'License: MIT' "$copyright" || fail "$package: copyright names no MIT licence"
  grep -q '^ Permission is hereby granted' "$copyright" || fail "$package: copyright lacks the licence text"
done
gzip -dc "$root/usr/share/man/man1/charcodes.1.gz" | cmp -s - "$source_dir/doc/charcodes.1" ||
  fail "the manual page is not doc/charcodes.1"
grep -qx 'set(quinvel_LICENSE "MIT")' "$root/usr/$libdir/cmake/quinvel/quinvelConfig.cmake" ||
  fail "the CMake package names no licence"

# charcodes carries the C++ run time: only the C library and the loader
# (and libm, were it used) are left to load.
readelf -d "$root/usr/bin/charcodes" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' >"$scratch/needed"
grep -Ev '^(libc\.so\.6|libm\.so\.6|ld-linux.*\.so\.[0-9]+)$' "$scratch/needed" >"$scratch/needed.others" || true
[ ! -s "$scratch/needed.others" ] || { cat "$scratch/needed.others"; fail "charcodes needs more than the C library"; }
grep -qx 'libc\.so\.6' "$scratch/needed" || fail "charcodes is not linked to the shared C library"

# 3. Consumers of the unpacked tree.
cmake -S "$source_dir/tests/consumer" -B "$scratch/by-package" -G Ninja \
  -DCMAKE_PREFIX_PATH="$root/usr" >"$scratch/by-package.log" 2>&1 &&
  cmake --build "$scratch/by-package" >>"$scratch/by-package.log" 2>&1 ||
  { cat "$scratch/by-package.log"; fail "the find_package consumer does not build"; }
[ "$("$scratch/by-package/consumer" </dev/null)" = "consumer ok" ] || fail "the find_package consumer is wrong"
grep -qx "quinvel_DIR:PATH=$root/usr/$libdir/cmake/quinvel" "$scratch/by-package/CMakeCache.txt" ||
  fail "find_package found another quinvel than the unpacked one"

cmake -S "$source_dir/examples" -B "$scratch/example" -G Ninja -DCMAKE_PREFIX_PATH="$root/usr" \
  -DCMAKE_CXX_FLAGS="-Wall -Wextra -Wpedantic -Werror" >"$scratch/example.log" 2>&1 &&
  cmake --build "$scratch/example" >>"$scratch/example.log" 2>&1 ||
  { cat "$scratch/example.log"; fail "the example does not build"; }
# Entry 1, the number 42 and Enter after the message, then entry 2.
printf '1\r42\r\r2\r' | LC_ALL=C "$scratch/example/exemple" >"$scratch/example.out" ||
  fail "the example ended with status $?"
grep -aq ' : 42' "$scratch/example.out" || fail "the example did not show the number"
grep -qx "quinvel_DIR:PATH=$root/usr/$libdir/cmake/quinvel" "$scratch/example/CMakeCache.txt" ||
  fail "the example found another quinvel than the unpacked one"

pc_dir=$root/usr/lib/pkgconfig
flags=$(PKG_CONFIG_PATH=$pc_dir pkg-config --define-prefix --cflags --libs quinvel)
case " $flags " in
  *" -I$root/usr/include "*) ;;
  *) fail "pkg-config --define-prefix gives: $flags" ;;
esac
# shellcheck disable=SC2086
c++ -std=c++20 -o "$scratch/by-pkg-config" "$source_dir/tests/consumer/main.cpp" $flags ||
  fail "the pkg-config consumer does not build"
[ "$("$scratch/by-pkg-config" </dev/null)" = "consumer ok" ] || fail "the pkg-config consumer is wrong"
[ "$(PKG_CONFIG_PATH=$pc_dir pkg-config --modversion quinvel)" = "$version" ] || fail "pkg-config: wrong version"

# The whole of each static library in a shared object: -z defs leaves no
# symbol unresolved, and a non-PIC object would not link at all.
lib=$root/usr/$libdir
c++ -std=c++20 -fPIC -shared -Wl,-z,defs -o "$scratch/libshared.so" \
  -I"$root/usr/include" "$source_dir/tests/consumer/shared.cpp" \
  -Wl,--whole-archive "$lib/libquinvel.a" "$lib/libquinvel_crt.a" "$lib/libquinvel_crt_core.a" \
  -Wl,--no-whole-archive || fail "the static libraries do not link into a shared object"
file -L "$scratch/libshared.so" | grep -q 'shared object' || fail "libshared.so is not a shared object"
c++ -o "$scratch/shared-main" "$source_dir/tests/consumer/shared_main.cpp" \
  -L"$scratch" -lshared -Wl,-rpath,"$scratch" || fail "the program on the shared object does not link"
[ "$("$scratch/shared-main" </dev/null)" = "shared ok" ] || fail "the shared object is wrong"

echo "packages: $(basename "$program_deb") $(basename "$dev_deb")"
echo "unpacked and built against: find_package, the example, pkg-config --define-prefix, a shared object"
