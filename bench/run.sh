#!/bin/sh
# Builds the benchmark and runs it: charcodes beside dialog and whiptail on
# an 80x25 pseudo-terminal. Arguments go to the benchmark:
#   --runs N (20)   --quiet MS (200)   --no-strace   --charcodes PATH
# The build lives in build-bench/, apart from the project's own build.
set -eu
cd "$(dirname "$0")/.."
scripts/deps cmake ninja-build g++ pkg-config libgtest-dev libvterm-dev >&2
missing=""
for program in dialog whiptail strace; do
  command -v "$program" >/dev/null 2>&1 || missing="$missing $program"
done
if [ -n "$missing" ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  echo "installing:$missing" >&2
  # shellcheck disable=SC2086
  $sudo apt-get install -y $missing >&2 || { $sudo apt-get update -q >&2 && $sudo apt-get install -y $missing >&2; }
fi
cmake -S bench -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-bench --target screen_bench >/dev/null
exec build-bench/screen_bench "$@"
