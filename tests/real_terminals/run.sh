#!/bin/sh
# Runs charcodes in real terminals on a private Xvfb display (:58): xterm in
# UTF-8, in ISO-8859-1 and with a light theme, rxvt-unicode, kitty, tmux,
# GNU screen, the VTE terminals (gnome-terminal, xfce4-terminal, sakura,
# lxterminal), konsole, qterminal, st, zutty, alacritty and mlterm. It types
# real key events into them with xdotool (tmux send-keys for tmux), reads
# their screens back and checks them, and checks the colours they draw from
# screenshots, cell by cell: one line per check, exit status 1 when one
# failed.
#
#   tests/real_terminals/run.sh [--charcodes PATH] [--colours-only] [TERMINAL...]
#   tests/real_terminals/run.sh --colours [--charcodes PATH] [TERMINAL...]
#
# --colours runs colours.py instead, which checks only the colours each
# terminal draws, on display :57, from screenshots of its window (PIL).
#
# Without --charcodes, charcodes is built first (Release, in
# build-real-terminals/). TERMINAL is one of those terminals.py lists; all
# of them by default. With REAL_TERMINALS_SHOTS naming a folder, the
# screenshots of failed colour checks are left there.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
charcodes=""
colours=no
if [ "${1:-}" = "--colours" ]; then
  colours=yes
  shift
fi
if [ "${1:-}" = "--charcodes" ]; then
  [ $# -ge 2 ] || { echo "run.sh: --charcodes needs a path" >&2; exit 2; }
  charcodes=$2
  shift 2
fi
# libgl1-mesa-dri gives kitty, alacritty and zutty their OpenGL without a
# graphics card (llvmpipe); xfonts-base the core fonts xterm draws with;
# dbus-x11 the session bus gnome-terminal and xfce4-terminal start in;
# x11-apps xwd, for the screenshots, which python3-numpy reads; xclip reads
# the selection of the terminals that have no other way to give their
# screen.
"$root/scripts/deps" xvfb xfonts-base xterm rxvt-unicode kitty libgl1-mesa-dri xdotool tmux screen \
  dbus-x11 fonts-dejavu-core x11-apps xclip python3 python3-numpy >&2
# Each of these on its own, so that one that does not install leaves the
# others; the run reports a terminal that is not there.
for terminal in gnome-terminal xfce4-terminal sakura lxterminal konsole qterminal stterm zutty alacritty mlterm; do
  "$root/scripts/deps" "$terminal" >&2 || echo "run.sh: $terminal could not be installed" >&2
done
if [ "$colours" = yes ]; then
  "$root/scripts/deps" python3-pil >&2
fi
if [ -z "$charcodes" ]; then
  "$root/scripts/deps" cmake ninja-build g++ >&2
  log=$(mktemp)
  trap 'rm -f "$log"' EXIT
  quietly() {
    if ! "$@" >"$log" 2>&1; then
      cat "$log" >&2
      echo "run.sh: failed: $*" >&2
      exit 1
    fi
  }
  quietly cmake -S "$root" -B "$root/build-real-terminals" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUINVEL_BUILD_TESTS=OFF
  quietly cmake --build "$root/build-real-terminals" --target charcodes
  rm -f "$log"
  trap - EXIT
  charcodes=$root/build-real-terminals/charcodes/charcodes
fi
[ -x "$charcodes" ] || { echo "run.sh: no program at $charcodes" >&2; exit 2; }
if [ "$colours" = yes ]; then
  # The system's python, which python3-pil serves.
  exec /usr/bin/python3 "$here/colours.py" "$charcodes" "$@"
fi
# Debian's python3, which python3-numpy is installed for.
exec /usr/bin/python3 "$here/terminals.py" "$charcodes" "$@"
