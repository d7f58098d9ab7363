#!/bin/bash
# charcodes in real terminals under a virtual X server, with real key
# events: kitty (the table, whose soft hyphen kitty gives no width, and a
# key of no ISO-8859-1 code) and rxvt-unicode (its own forms of modified
# keys). Not part of CI: it needs xvfb, kitty, rxvt-unicode, xdotool and
# python3, and a built charcodes.
#   tests/real_terminals/run.sh [path/to/charcodes]
set -u
charcodes=$(realpath "${1:-build/charcodes/charcodes}")
work=$(mktemp -d)
display=:$((90 + RANDOM % 100))
failures=0
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb "$display" -screen 0 1600x1000x24 >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display LIBGL_ALWAYS_SOFTWARE=1
sleep 1

check() {  # name, status of the check
  if [ "$2" -eq 0 ]; then echo "ok   $1"; else echo "FAIL $1"; failures=$((failures + 1)); fi
}

# ---------------------------------------------------------------- kitty
socket=unix:$work/kitty.sock
kitty -o allow_remote_control=yes --listen-on "$socket" -o remember_window_size=no \
  -o initial_window_width=100c -o initial_window_height=40c \
  env LC_ALL=C.UTF-8 "$charcodes" >/dev/null 2>&1 &
pids+=($!)
sleep 4
kitty @ --to "$socket" send-text '3\r'
sleep 1.5
kitty @ --to "$socket" get-text >"$work/table.txt"
# Each row of the codes 128 to 253 as one column per character puts it,
# the soft hyphen's cell left blank by a terminal that gives it no width.
python3 - "$work/table.txt" <<'PY'
import sys
shown = open(sys.argv[1], encoding="utf-8").read().split("\n")
def char(code):
    if 128 <= code < 160: return "\ufffd"
    return " " if code == 173 else chr(code)
bad = 0
for first in range(121, 242, 12):
    want = " ".join("%d %s" % (c, char(c)) for c in range(first, first + 13)).rstrip()
    want = want.replace("127 \x7f", "127  ")
    if want not in [line.rstrip() for line in shown]:
        print("  row of %d not found as %r" % (first, want)); bad = 1
sys.exit(bad)
PY
check "kitty: the table's rows stand where one column per character puts them" $?
kitty @ --to "$socket" send-text '\r1\r'
sleep 0.5
kitty @ --to "$socket" send-text '€'
sleep 0.5
kitty @ --to "$socket" get-text >"$work/keys.txt"
[ "$(grep -c 'vaut : ' "$work/keys.txt")" -eq 1 ] && grep -q 'vaut : 26$' "$work/keys.txt"
check "kitty: € is one key, 26" $?
kill "${pids[-1]}" 2>/dev/null

# ---------------------------------------------------------------- rxvt-unicode
# script(1) keeps what charcodes writes; the keys go through unchanged.
urxvt -geometry 90x30 -e script -q -f -c "env LC_ALL=C.UTF-8 $charcodes" "$work/urxvt.log" >/dev/null 2>&1 &
urxvt_pid=$!
pids+=($urxvt_pid)
sleep 2
window=$(xdotool search --pid "$urxvt_pid" | head -n 1)
xdotool windowfocus --sync "$window"
xdotool type --window "$window" 1
xdotool key --window "$window" Return
sleep 0.5
keys="ctrl+Up ctrl+Down ctrl+Left ctrl+Right shift+Up shift+Left ctrl+Delete ctrl+Insert
      ctrl+Prior ctrl+Next ctrl+Home ctrl+End shift+Home shift+End ctrl+shift+Delete ctrl+F1 ctrl+F5 ctrl+F12"
want="0 141 0 145 0 115 0 116 0 72 0 75 0 147 0 146 0 132 0 118 0 119 0 117 0 71 0 79 0 147 0 94 0 98 0 138"
for key in $keys; do
  xdotool key --window "$window" "$key"
  sleep 0.2
done
sleep 0.5
got=$(grep -ao 'vaut : [0-9]*' "$work/urxvt.log" | sed 's/vaut : //' | tr '\n' ' ' | sed 's/ $//')
echo "  keys: $keys" | tr -s ' \n' ' '; echo
echo "  codes: $got"
[ "$got" = "$want" ]
check "rxvt-unicode: modified keys give the PC keyboard's codes" $?

echo "$failures failed"
[ "$failures" -eq 0 ]
