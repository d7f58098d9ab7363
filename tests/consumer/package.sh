#!/bin/sh
# The Debian packages: makes charcodes and libquinvel-dev with
# scripts/package (a Release build for /usr of its own, then "cpack -G
# DEB"), as the README does; checks what each holds and declares; runs
# lintian and hardening-check on them; unpacks both into a scratch root
# and builds against that root: a find_package consumer, the example
# program, a pkg-config consumer, and a shared object holding the static
# libraries. Then the same packages again from a copy of the source in
# another folder, which must give the same bytes; a build with
# dpkg-buildflags' flags in the environment, which must use them all, and
# whose program loads the C library alone, as the packaged one does.
# Exits 77 (skipped)
# only when a tool it needs is missing.
set -eu
source_dir=$1
scratch=$2

for tool in cmake cpack ninja c++ dpkg-deb dpkg-shlibdeps dpkg-parsechangelog dpkg-buildflags \
            pkg-config readelf file gzip man realpath lintian hardening-check; do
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

changelog=$source_dir/cmake/changelog.Debian
release_time=$(dpkg-parsechangelog -l "$changelog" -S Timestamp)

quietly() {  # quietly LOG COMMAND...: the output shown only when it fails
  log=$1
  shift
  "$@" >"$log" 2>&1 || { cat "$log"; fail "failed: $*"; }
}

# make_packages SOURCE BUILD: the packages as the README makes them.
make_packages() {
  (
    CMAKE_BUILD_PARALLEL_LEVEL=4
    export CMAKE_BUILD_PARALLEL_LEVEL
    quietly "$2.log" "$1/scripts/package" "$2"
  )
}

# has_flag FLAG: whether the compiler takes it (-fcf-protection is x86 only).
has_flag() {
  echo 'int main() { return 0; }' | c++ -x c++ "$1" -Werror -o /dev/null - >/dev/null 2>&1
}

# check_flags BUILD "COMPILE FLAGS" "LINK FLAGS": every compile command that
# makes charcodes (its own objects and the libraries) carries each of the
# compile flags, and its link command each of the link flags.
check_flags() {
  ninja -C "$1" -t commands charcodes >"$1.commands"
  awk -v compile="$2" -v link="$3" '
    function check(line, flags,   n, i, wanted) {
      n = split(flags, wanted, " ")
      for (i = 1; i <= n; i++)
        if (index(" " line " ", " " wanted[i] " ") == 0) { print "lacks " wanted[i] ": " line; bad = 1 }
    }
    / -c / { check($0, compile); compiles++ }
    / -o charcodes\/charcodes / { check($0, link); links++ }
    END { if (compiles == 0 || links != 1) { print "no compile or link command for charcodes"; bad = 1 }
          exit bad }' "$1.commands" || fail "$1: the flags above are missing"
}

# check_hardening BINARY BUILD: hardening-check says yes on every line,
# save two lines it cannot see through. Stack clash probes are only made
# in a function whose frame can pass a page, and charcodes has none:
# "unknown" is taken when check_flags has seen -fstack-clash-protection on
# every compile. Control-flow protection is marked on a program only when
# every object linked in carries the marks: "no" is taken when the linker
# names the C library's own objects alone as lacking them (Debian 12's
# glibc is built without), or on a machine other than x86, the only one
# whose marks hardening-check knows.
# loads_the_c_library_alone PROGRAM LIST: charcodes writes only through the
# console, so it needs no C++ run time: the C library is all it loads.
loads_the_c_library_alone() {
  readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' >"$2"
  [ "$(cat "$2")" = libc.so.6 ] || { cat "$2"; fail "$1 loads more than the C library"; }
}

check_hardening() {
  hardening-check "$1" >"$2.hardening" 2>&1 || true
  sed 1d "$2.hardening" >"$2.hardening.lines"
  [ -s "$2.hardening.lines" ] || { cat "$2.hardening"; fail "hardening-check said nothing of $1"; }
  while IFS= read -r line; do
    case $line in
      *": yes"*) ;;
      " Stack clash protection: unknown"*) has_flag -fstack-clash-protection ||
                                           { cat "$2.hardening"; fail "hardening-check: $line"; } ;;
      " Control flow integrity: no"*) check_cf_marks "$2" || { cat "$2.hardening"; fail "hardening-check: $line"; } ;;
      *) cat "$2.hardening"; fail "hardening-check: $line" ;;
    esac
  done <"$2.hardening.lines"
}

# check_cf_marks BUILD: charcodes linked again, the linker naming each
# object without the marks; all must be the C library's own, from the
# folder of its start files.
check_cf_marks() {
  has_flag -fcf-protection || return 0
  command=$(grep -e ' -o charcodes/charcodes ' "$1.commands" | sed "s| -o charcodes/charcodes | -Wl,-z,cet-report=warning -o $1.cet |")
  (cd "$1" && sh -c "$command") >"$1.cet.log" 2>&1 || { cat "$1.cet.log"; return 1; }
  grep -q 'missing IBT and SHSTK' "$1.cet.log" || { cat "$1.cet.log"; return 1; }
  libc_dir=$(realpath "$(dirname "$(c++ -print-file-name=crti.o)")")
  sed -n 's/^[^:]*: \(.*\): warning: missing IBT and SHSTK properties$/\1/p' "$1.cet.log" |
    sed 's/(.*)$//' >"$1.cet.objects"
  [ "$(wc -l <"$1.cet.objects")" -eq "$(grep -c 'missing' "$1.cet.log")" ] || { cat "$1.cet.log"; return 1; }
  while IFS= read -r object; do
    [ "$(realpath "$(dirname "$object")")" = "$libc_dir" ] || { cat "$1.cet.log"; return 1; }
  done <"$1.cet.objects"
}

hardening_compile_flags() {
  printf '%s' "-fstack-protector-strong -D_FORTIFY_SOURCE=2"
  for flag in -fstack-clash-protection -fcf-protection; do
    if has_flag "$flag"; then printf ' %s' "$flag"; fi
  done
}

# 1. The packages, from the project's own default build, with the time of
# every file given.
(SOURCE_DATE_EPOCH=$release_time && export SOURCE_DATE_EPOCH && make_packages "$source_dir" "$build")

program_deb=$(ls "$build"/charcodes_*.deb)
dev_deb=$(ls "$build"/libquinvel-dev_*.deb)
arch=$(dpkg --print-architecture)
version=$(sed -n 's/^project(quinvel VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
[ -n "$version" ] || fail "no version in CMakeLists.txt"
[ "$(dpkg-parsechangelog -l "$changelog" -S Version)" = "$version-1" ] ||
  fail "the changelog's latest entry is not $version-1"

field() {  # field PACKAGE.deb NAME
  dpkg-deb -f "$1" "$2"
}
[ "$(field "$program_deb" Package)" = charcodes ] || fail "charcodes: wrong name"
[ "$(field "$dev_deb" Package)" = libquinvel-dev ] || fail "libquinvel-dev: wrong name"
for deb in "$program_deb" "$dev_deb"; do
  [ "$(field "$deb" Version)" = "$version-1" ] || fail "$deb: version is not $version-1"
  [ "$(field "$deb" Architecture)" = "$arch" ] || fail "$deb: architecture is not $arch"
  [ "$(field "$deb" Source)" = quinvel ] || fail "$deb: source is not quinvel"
  field "$deb" Maintainer | grep -q '<.*@.*>' || fail "$deb: no maintainer address"
  [ -n "$(field "$deb" Description)" ] || fail "$deb: no description"
done
[ "$(field "$program_deb" Section)" = utils ] || fail "charcodes: section is not utils"
[ "$(field "$dev_deb" Section)" = libdevel ] || fail "libquinvel-dev: section is not libdevel"
# Two architectures' libquinvel-dev install side by side; a program cannot.
[ "$(field "$dev_deb" Multi-Arch)" = same ] || fail "libquinvel-dev: Multi-Arch is not same"
case $(field "$program_deb" Multi-Arch) in
  "" | no) ;;  # dpkg-deb -f names the default when the field is absent
  *) fail "charcodes: Multi-Arch: $(field "$program_deb" Multi-Arch)" ;;
esac
# charcodes needs the shared C library alone, as dpkg-shlibdeps finds it;
# libquinvel-dev nothing at all.
depends=$(field "$program_deb" Depends)
echo "$depends" | grep -Eqx 'libc6 \(>= [0-9][0-9a-z.+~:-]*\)' || fail "charcodes depends on: $depends"
[ -z "$(field "$dev_deb" Depends)" ] || fail "libquinvel-dev depends on: $(field "$dev_deb" Depends)"

# What each package holds: file paths only, without the leading "./".
dpkg-deb -c "$program_deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | sort >"$scratch/charcodes.files"
dpkg-deb -c "$dev_deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | sort >"$scratch/libquinvel-dev.files"
cat >"$scratch/charcodes.expected" <<LIST
usr/bin/charcodes
usr/share/doc/charcodes/changelog.Debian.gz
usr/share/doc/charcodes/copyright
usr/share/lintian/overrides/charcodes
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
            "usr/$libdir/pkgconfig/quinvel.pc" usr/share/doc/libquinvel-dev/copyright \
            usr/share/doc/libquinvel-dev/changelog.Debian.gz usr/share/lintian/overrides/libquinvel-dev \
            usr/share/man/man3/quinvel.3.gz; do
  grep -qx "$file" "$scratch/libquinvel-dev.files" || fail "libquinvel-dev lacks $file"
done
grep -Ev '^usr/(include/quinvel/|share/doc/libquinvel-dev/(copyright|changelog\.Debian\.gz)$|share/lintian/overrides/libquinvel-dev$|share/man/man3/quinvel\.3\.gz$)' \
  "$scratch/libquinvel-dev.files" |
  grep -Ev "^usr/$libdir/(libquinvel(_crt|_crt_core)?\\.a|cmake/quinvel/[^/]+\\.cmake|pkgconfig/quinvel\\.pc)\$" \
  >"$scratch/dev.others" || true
[ ! -s "$scratch/dev.others" ] || { cat "$scratch/dev.others"; fail "libquinvel-dev holds other files"; }

# 2. As a distribution's archive judges them: lintian has nothing to say,
# not even at the level of information, and the program has every
# hardening of the default build.
lintian --fail-on error,warning --display-info "$program_deb" "$dev_deb" >"$scratch/lintian.out" 2>"$scratch/lintian.err" ||
  { cat "$scratch/lintian.out" "$scratch/lintian.err"; fail "lintian failed"; }
[ ! -s "$scratch/lintian.out" ] || { cat "$scratch/lintian.out"; fail "lintian has something to say"; }

check_flags "$build" "$(hardening_compile_flags)" "-Wl,-z,relro,-z,now -pie"

# 3. Unpacked, as dpkg would lay them out.
dpkg-deb -x "$program_deb" "$root"
dpkg-deb -x "$dev_deb" "$root"
check_hardening "$root/usr/bin/charcodes" "$build"

for package in charcodes libquinvel-dev; do
  copyright=$root/usr/share/doc/$package/copyright
  head -n 1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "$package: copyright is not in the machine-readable format"
  grep -qx 'License: MIT' "$copyright" || fail "$package: copyright names no MIT licence"
  grep -q '^ Permission is hereby granted' "$copyright" || fail "$package: copyright lacks the licence text"
  gzip -dc "$root/usr/share/doc/$package/changelog.Debian.gz" | cmp -s - "$changelog" ||
    fail "$package: the changelog is not cmake/changelog.Debian"
done
gzip -dc "$root/usr/share/man/man1/charcodes.1.gz" | cmp -s - "$source_dir/doc/charcodes.1" ||
  fail "the manual page is not doc/charcodes.1"
# The page is dated as the release, by the changelog, and names its version.
release_day=$(date -u -d "@$release_time" +%Y-%m-%d)
head -n 1 "$source_dir/doc/charcodes.1" | grep -qx ".TH CHARCODES 1 \"$release_day\" \"charcodes $version\" \"User Commands\"" ||
  fail "the manual page's heading is not dated $release_day for charcodes $version: $(head -n 1 "$source_dir/doc/charcodes.1")"
grep -qx '\.SH ENVIRONMENT' "$source_dir/doc/charcodes.1" || fail "the manual page has no ENVIRONMENT section"
gzip -dc "$root/usr/share/man/man3/quinvel.3.gz" | cmp -s - "$source_dir/doc/quinvel.3" ||
  fail "the library's manual page is not doc/quinvel.3"
[ "$(MANPATH=$root/usr/share/man man -w 3 quinvel)" = "$root/usr/share/man/man3/quinvel.3.gz" ] ||
  fail "man 3 quinvel does not find the unpacked page"
grep -qx 'set(quinvel_LICENSE "MIT")' "$root/usr/$libdir/cmake/quinvel/quinvelConfig.cmake" ||
  fail "the CMake package names no licence"

loads_the_c_library_alone "$root/usr/bin/charcodes" "$scratch/needed"

# 4. Consumers of the unpacked tree.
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

# pkg-config finds the unpacked tree from the .pc file's own place, with
# and without --define-prefix: the folders of -I and -L are the tree's.
pc_dir=$root/usr/$libdir/pkgconfig
folders() {  # folders FLAGS...: each -I and -L folder, resolved
  for word in "$@"; do
    case $word in
      -I* | -L*) printf '%s %s\n' "$(echo "$word" | cut -c1-2)" "$(realpath -m "${word#-?}")" ;;
    esac
  done
}
printf '%s\n' "-I $root/usr/include" "-L $root/usr/$libdir" >"$scratch/pc.expected"
for option in --define-prefix --dont-define-prefix; do
  flags=$(PKG_CONFIG_PATH=$pc_dir pkg-config $option --cflags --libs quinvel)
  # shellcheck disable=SC2086
  folders $flags >"$scratch/pc.folders"
  diff -u "$scratch/pc.expected" "$scratch/pc.folders" || fail "pkg-config $option gives: $flags"
done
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

# 5. The same packages from a copy of the source in another folder, built
# in a folder of another name, the time left to scripts/package's own
# default: the same bytes.
copy=$scratch/elsewhere/quinvel-$version
mkdir -p "$copy"
(cd "$source_dir" && tar --exclude='./build*' --exclude=./.git -cf - .) | (cd "$copy" && tar -xf -)
(unset SOURCE_DATE_EPOCH && make_packages "$copy" "$scratch/elsewhere/deb")
for deb in "$program_deb" "$dev_deb"; do
  other=$scratch/elsewhere/deb/$(basename "$deb")
  if ! cmp "$deb" "$other"; then
    mkdir -p "$scratch/differ/one" "$scratch/differ/other"
    dpkg-deb -R "$deb" "$scratch/differ/one"
    dpkg-deb -R "$other" "$scratch/differ/other"
    diff -r "$scratch/differ/one" "$scratch/differ/other" || true
    fail "$(basename "$deb") differs when made from another folder"
  fi
done

# 6. A build as Debian's tools make it: dpkg-buildflags' flags with every
# hardening it knows in the environment, build type None. Each flag
# reaches the compile (CPPFLAGS too, which CMake ignores by itself) or the
# link, beside the project's own without a warning (a second
# _FORTIFY_SOURCE would give one), and the program has every hardening.
buildflags=$scratch/buildflags
(
  mkdir -p "$buildflags"
  cd "$buildflags"
  DEB_BUILD_MAINT_OPTIONS=hardening=+all
  export DEB_BUILD_MAINT_OPTIONS
  eval "$(dpkg-buildflags --export=sh)"
  # Level 3, as a newer dpkg gives it: not the project's own level, so that
  # a second definition of it would warn.
  CPPFLAGS=$(echo "$CPPFLAGS" | sed 's/-D_FORTIFY_SOURCE=[0-9]*/-D_FORTIFY_SOURCE=3/')
  echo "$CPPFLAGS $CXXFLAGS" >"$buildflags.compile"
  echo "$LDFLAGS" >"$buildflags.link"
  quietly "$buildflags.configure.log" cmake -S "$source_dir" -B "$buildflags" -G Ninja \
    -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr -DQUINVEL_BUILD_TESTS=OFF
  quietly "$buildflags.build.log" cmake --build "$buildflags" --parallel 4 --target charcodes
)
if grep -i 'warning' "$buildflags.build.log"; then fail "the build with dpkg-buildflags' flags warns"; fi
grep -q -- -D_FORTIFY_SOURCE "$buildflags.compile" || fail "dpkg-buildflags gives no -D_FORTIFY_SOURCE"
check_flags "$buildflags" "$(cat "$buildflags.compile")" "$(cat "$buildflags.link")"
check_hardening "$buildflags/charcodes/charcodes" "$buildflags"
loads_the_c_library_alone "$buildflags/charcodes/charcodes" "$buildflags.needed"

echo "packages: $(basename "$program_deb") $(basename "$dev_deb"), $(wc -c <"$program_deb") and $(wc -c <"$dev_deb") bytes"
echo "lintian: nothing to say; hardening-check:"
sed 1d "$build.hardening"
echo "unpacked and built against: find_package, the example, pkg-config, a shared object"
echo "the same bytes from another folder; dpkg-buildflags honoured; charcodes loads the C library alone"
