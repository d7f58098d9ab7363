#!/bin/sh
# Builds the frames benchmark and runs it: the same frames drawn by a quinvel
# program, an ncurses, a termbox and an S-Lang one on pseudo-terminals, at
# 80x25, 132x43 and 255x255 (bench/README.md tells what is measured). The
# three libraries are installed here, for the bench alone.
#   bench/frames.sh [--runs N] [--frames N] [--sizes 80x25,...] [--kinds clock,list,...]
# The build lives in build-bench/, apart from the project's own build.
set -eu
cd "$(dirname "$0")/.."
scripts/deps cmake ninja-build g++ pkg-config libgtest-dev libvterm-dev \
  libncurses-dev libtermbox-dev libslang2-dev >&2
cmake -S bench -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-bench --target frames_bench >/dev/null
exec build-bench/frames_bench "$@"
