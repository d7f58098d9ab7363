#!/bin/sh
# Builds the benchmark and runs it: charcodes beside dialog and whiptail on
# an 80x25 pseudo-terminal (bench/README.md tells what is measured).
#   bench/run.sh [--runs N] [--quiet MS] [--no-strace] [--charcodes PATH] [--ssh]
# --ssh adds a pass through a real ssh session on 127.0.0.1, counted with
# tcpdump: a throw-away sshd on a free high port, run as the current user with
# its own config, host key and client key in a temporary folder; everything is
# stopped and removed on the way out, failure included.
# The build lives in build-bench/, apart from the project's own build.
set -eu
cd "$(dirname "$0")/.."

ssh=no
for a do
  shift
  if [ "$a" = --ssh ]; then ssh=yes; else set -- "$@" "$a"; fi
done

scripts/deps cmake ninja-build g++ pkg-config libgtest-dev libvterm-dev dialog whiptail strace >&2
cmake -S bench -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-bench --target screen_bench >/dev/null
bench=build-bench/screen_bench

status=0
"$bench" "$@" || status=$?
[ "$ssh" = yes ] || exit "$status"

echo
skip() { echo "ssh pass skipped: $*"; exit "$status"; }
[ "$(id -u)" -eq 0 ] || skip "tcpdump needs root"
scripts/deps openssh-server openssh-client tcpdump >&2 || skip "openssh-server or tcpdump cannot be installed"

tmp=$(mktemp -d /tmp/bench-ssh.XXXXXX)
sshd_pid="" tcpdump_pid="" made_privsep=no
cleanup() {
  if [ -n "$sshd_pid" ]; then
    for child in $(pgrep -P "$sshd_pid" || true); do kill "$child" 2>/dev/null || true; done
    kill "$sshd_pid" 2>/dev/null || true
    wait "$sshd_pid" 2>/dev/null || true
  fi
  if [ -n "$tcpdump_pid" ]; then
    kill "$tcpdump_pid" 2>/dev/null || true
    wait "$tcpdump_pid" 2>/dev/null || true
  fi
  [ "$made_privsep" = yes ] && rmdir /run/sshd 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

port=""
for p in $(seq 42022 42122); do
  ss -Htln "sport = :$p" | grep -q . || { port=$p; break; }
done
[ -n "$port" ] || skip "no free port in 42022..42122"

ssh-keygen -q -t ed25519 -N '' -f "$tmp/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$tmp/user_key"
cp "$tmp/user_key.pub" "$tmp/authorized_keys"
cat >"$tmp/sshd_config" <<EOF
Port $port
ListenAddress 127.0.0.1
HostKey $tmp/host_key
PidFile $tmp/sshd.pid
AuthorizedKeysFile $tmp/authorized_keys
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
PermitRootLogin prohibit-password
PrintMotd no
PrintLastLog no
EOF
# sshd started by root wants its privilege-separation folder.
if [ ! -d /run/sshd ]; then mkdir -m 755 /run/sshd; made_privsep=yes; fi
/usr/sbin/sshd -t -f "$tmp/sshd_config" || skip "sshd refuses its config"
/usr/sbin/sshd -D -e -f "$tmp/sshd_config" 2>"$tmp/sshd.log" &
sshd_pid=$!

client="ssh -tt -q -F /dev/null -p $port -i $tmp/user_key -o BatchMode=yes
 -o StrictHostKeyChecking=no -o UserKnownHostsFile=$tmp/known_hosts $(id -un)@127.0.0.1"
up=no
for _ in $(seq 50); do
  # shellcheck disable=SC2086
  if $client true </dev/null >/dev/null 2>&1; then up=yes; break; fi
  sleep 0.1
done
[ "$up" = yes ] || { cat "$tmp/sshd.log" >&2; skip "sshd on port $port does not take the key"; }

tcpdump -i lo -n -tt -l "tcp port $port" >"$tmp/packets" 2>"$tmp/tcpdump.log" &
tcpdump_pid=$!
for _ in $(seq 50); do
  grep -q "listening on" "$tmp/tcpdump.log" 2>/dev/null && break
  sleep 0.1
done
grep -q "listening on" "$tmp/tcpdump.log" || { cat "$tmp/tcpdump.log" >&2; skip "tcpdump does not start"; }

echo "ssh pass: sshd on 127.0.0.1:$port, tcpdump on lo"
"$bench" "$@" --via "$client" --packets "$tmp/packets" || status=$?
exit "$status"
