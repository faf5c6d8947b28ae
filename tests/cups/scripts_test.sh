#!/usr/bin/env bash
# scripts_test.sh SCRIPTS DIR: start and stop on a folder of their own.
# Checks that the scheduler holds no network socket, that a start over a
# folder left by a killed scheduler works, that stop waits for the end,
# and that start refuses a foreign folder.
set -euo pipefail
scripts=$1
dir=$2
# A process that has ended may linger as a zombie until its parent reaps it.
alive() { [ -r "/proc/$1/cmdline" ] && tr '\0' '\n' < "/proc/$1/cmdline" | grep -q cupsd; }
fail() { echo "FAIL: $*" >&2; "$scripts/stop" "$dir" >/dev/null 2>&1 || true; exit 1; }

rm -rf "$dir"
"$scripts/start" "$dir" || fail "first start"
pid=$(<"$dir/run/cupsd.pid")

# Every socket of cupsd is a Unix socket: none in the TCP or UDP tables.
inodes=$(find "/proc/$pid/fd" -lname 'socket:*' -printf '%l\n' 2>/dev/null |
  sed 's/socket:\[\(.*\)\]/\1/')
[ -n "$inodes" ] || fail "cupsd holds no socket at all"
for table in tcp tcp6 udp udp6; do
  [ -r "/proc/net/$table" ] || continue
  for inode in $inodes; do
    if awk -v i="$inode" 'NR > 1 && $10 == i { found = 1 } END { exit !found }' "/proc/net/$table"; then
      fail "cupsd has a $table socket (inode $inode)"
    fi
  done
done

# A scheduler that died without stop leaves its folder behind.
kill -KILL "$pid"
while alive "$pid"; do sleep 0.05; done
[ -S "$dir/cups.sock" ] || fail "expected the stale socket to be left behind"
"$scripts/start" "$dir" || fail "start over a stale folder"
pid2=$(<"$dir/run/cupsd.pid")
[ "$pid2" != "$pid" ] || fail "same pid after restart"
CUPS_SERVER=$dir/cups.sock HOME=$dir/home lpstat -r | grep -q "is running" || fail "not answering"

# Starting again while running replaces the running scheduler.
"$scripts/start" "$dir" || fail "start over a running scheduler"
pid3=$(<"$dir/run/cupsd.pid")
alive "$pid2" && fail "the earlier scheduler $pid2 still runs"

"$scripts/stop" "$dir" || fail "stop"
alive "$pid3" && fail "cupsd $pid3 still runs after stop"
[ ! -e "$dir/cups.sock" ] || fail "socket left after stop"
"$scripts/stop" "$dir" || fail "second stop"

# A folder that holds something else is left alone.
foreign=$dir-foreign
rm -rf "$foreign"; mkdir -p "$foreign"; echo keep > "$foreign/file"
if "$scripts/start" "$foreign" 2>/dev/null; then
  "$scripts/stop" "$foreign" >/dev/null 2>&1 || true
  fail "start used a foreign folder"
fi
[ "$(cat "$foreign/file")" = keep ] || fail "foreign folder changed"
rm -rf "$foreign" "$dir"
echo "PASS"
