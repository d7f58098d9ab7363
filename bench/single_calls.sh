#!/bin/sh
# The instructions of single calls outside a group, counted by callgrind
# (repeatable where the CPU time of a shared machine is not): each given
# frames_quinvel writes COUNT one-character WRITEs, then as many
# printf("%3d"), on an 80x25 pseudo-terminal; the whole process's count.
#   bench/single_calls.sh [--count N] [FRAMES_QUINVEL...]
# Without a program, the one bench/frames.sh builds in build-bench/.
set -eu
cd "$(dirname "$0")/.."
count=20000
if [ "${1:-}" = --count ]; then
  count=$2
  shift 2
fi
if [ $# -eq 0 ]; then
  scripts/deps cmake ninja-build g++ valgrind >&2
  cmake -S bench -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build-bench --target frames_quinvel >/dev/null
  set -- build-bench/frames_quinvel
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for program in "$@"; do
  for mode in write-one printf; do
    out=$scratch/$mode.out
    FRAMES_REPORT=$scratch/report LC_ALL=C script -qec \
      "stty cols 80 rows 25; valgrind --tool=callgrind --callgrind-out-file=$out $program $mode $count" \
      /dev/null >/dev/null 2>&1
    instructions=$(sed -n 's/^totals: //p; s/^summary: //p' "$out" | head -n 1)
    printf '%-10s %12s instructions, %s calls  %s\n' "$mode" "$instructions" "$count" "$program"
  done
done
