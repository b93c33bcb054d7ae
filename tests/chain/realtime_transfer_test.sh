#!/usr/bin/env bash
# Real time, whole chain: zelk-rtu-sim serves the example RTU on a pty; zelk-iohost polls a tag on
# that channel while it runs a history upload through the driver. The file must hold the RTU's
# sampled values, and no tag frame may come between a transfer request and its answer on the line.
# Waits are on the programs' output and exit, each with a safety limit; nothing sleeps.
# Usage: realtime_transfer_test.sh ZELK_RTU_SIM ZELK_IOHOST CONFIG
set -u
# The RTU keeps local dates; both programs work in one fixed zone, so the file shows the dates of
# the records' Unix times in UTC.
export TZ=UTC0
sim=$1 iohost=$2 config=$3
work=$(mktemp -d)
simpid=
cleanup() {
  [ -n "$simpid" ] && kill "$simpid" 2>/dev/null && wait "$simpid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  echo "--- zelk-iohost output (end)"; tail -20 "$work/iohost.out" 2>/dev/null
  echo "--- simulator frames (start)"; head -40 "$work/sim.log" 2>/dev/null
  exit 1
}

# The simulator's output through a fifo: the first line names the pty, the rest is the frame log.
mkfifo "$work/sim.fifo"
"$sim" --pty --config "$config" --log-frames >"$work/sim.fifo" 2>&1 &
simpid=$!
exec 3<"$work/sim.fifo"
read -r -t 30 -u 3 first || fail "the simulator printed no pty within 30 s"
pty=${first#pty: }
[ "$pty" != "$first" ] || fail "unexpected first line: $first"
cat <&3 >"$work/sim.log" &

mkdir "$work/bin"
ZELKBG_QUIET=1 timeout 120 "$iohost" --port "$pty" --unit 1 --tag 400001:int[2] \
  --scan-ms 20 --scans 100 --timeout-ms 60000 --transfer history --table 3 --bin "$work/bin" --quiet \
  >"$work/iohost.out" 2>&1
status=$?
[ "$status" -eq 0 ] || fail "zelk-iohost ended with status $status"
kill "$simpid" && wait "$simpid" 2>/dev/null
simpid=

expected_path="$work/bin/Zelk_ChrSP.txt"
grep -qxF "transfer history table 3 station 1: $expected_path, 6 lines" "$work/iohost.out" ||
  fail "no line naming the file and its 6 lines"
# The two sampling tables of the example RTU, merged by time (UTC): 0x210 every 60 s up to
# 08:05:45, 0x211 every 300 s up to 08:10:50.
expected=$(printf '%4d \xA6 %s \xA6 %s \xA6 %s\r\n' \
  0 "Fri Mar  1 08:02:45 2024" 008210 10 \
  1 "Fri Mar  1 08:03:45 2024" 008210 20 \
  2 "Fri Mar  1 08:04:45 2024" 008210 30 \
  3 "Fri Mar  1 08:05:45 2024" 008210 40 \
  4 "Fri Mar  1 08:05:50 2024" 008211 7 \
  5 "Fri Mar  1 08:10:50 2024" 008211 65535 | od -An -tx1)
actual=$(od -An -tx1 <"$expected_path")
[ "$expected" = "$actual" ] || fail "the file differs from the RTU's records"
grep -q "^scan .* = 4660 22  status 0x0000" "$work/iohost.out" || fail "no tag value read"

# The scans go on (100 of them, 20 ms apart) past the transfer's end, so some of them fall while
# the transfer holds the channel whatever the machine's speed.
# On the line: the tag's read request is "01 03 00 00 00 02 C4 0B"; every other request is the
# transfer's. After a transfer request the next frame must be its answer, never a tag request.
# Each log line starts with its time stamp; the client (the pty) follows the front end's name.
tag="rx pty $pty 01 03 00 00 00 02 C4 0B"
awk -v tag="$tag" '
  { sub(/^[^ ]+ /, "") }
  $1 == "rx" { if (open) { print "tag or transfer request before the answer to: " last; bad = 1 }
               if ($0 != tag) { open = 1; last = $0; transfer++ } else { polls++; if (transfer) later++ }
               next }
  $1 == "tx" { open = 0 }
  END { if (transfer < 5) { print "only " transfer+0 " transfer requests"; bad = 1 }
        if (polls < 2) { print "only " polls+0 " tag requests"; bad = 1 }
        if (later < 1) { print "no tag request after the transfer began"; bad = 1 }
        exit bad }' "$work/sim.log" || fail "frames interleaved on the line"
echo "PASS"
