#!/bin/sh
# Runs charcodes in real terminals on a private Xvfb display (xterm in
# UTF-8 and in ISO-8859-1, rxvt-unicode, kitty, tmux), types real key events
# into them with xdotool (tmux send-keys for tmux), reads their screens back
# and checks them: one line per check, exit status 1 when one failed.
#
#   tests/real_terminals/run.sh [--charcodes PATH] [TERMINAL...]
#   tests/real_terminals/run.sh --colours [--charcodes PATH] [TERMINAL...]
#
# --colours checks the colours each terminal draws instead, from
# screenshots of its window, cell by cell (colours.py), on display :57: the
# terminals above and the VTE ones (gnome-terminal, xfce4-terminal, sakura,
# lxterminal), konsole, qterminal, st, zutty, alacritty, mlterm and GNU
# screen, each where its package installs.
#
# Without --charcodes, charcodes is built first (Release, in
# build-real-terminals/). TERMINAL is one of xterm-utf8, xterm-latin1,
# xterm-utf8-C, rxvt-unicode, kitty, tmux; all of them by default.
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
# libgl1-mesa-dri gives kitty its OpenGL without a graphics card (llvmpipe);
# xfonts-base the core fonts xterm draws with.
"$root/scripts/deps" xvfb xfonts-base xterm rxvt-unicode kitty libgl1-mesa-dri xdotool tmux python3 >&2
if [ "$colours" = yes ]; then
  # Each terminal on its own, so that one that does not install leaves the
  # others; the check skips a terminal that is not there.
  "$root/scripts/deps" python3-pil dbus-x11 screen >&2
  for terminal in gnome-terminal xfce4-terminal sakura lxterminal konsole qterminal stterm zutty alacritty mlterm; do
    "$root/scripts/deps" "$terminal" >&2 || echo "run.sh: $terminal could not be installed" >&2
  done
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
exec python3 "$here/terminals.py" "$charcodes" "$@"
