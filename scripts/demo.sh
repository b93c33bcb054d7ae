#!/usr/bin/env bash
# The stack in one command. Installs what the project needs, builds the programs of the native
# preset, starts the RTU simulator from examples/demo-rtu.cfg on a pty and on Modbus/TCP
# (loopback only), then reads the RTU as the SCADA side does (the ZELK driver, driven by the I/O
# server stand-in, on the pty) and as an integrator does (the orvan tool, over Modbus/TCP), and
# last has the edge node publish the RTU's tags in Sparkplug B to a local mosquitto, decoded.
# Every output goes to build/demo/; the simulator is stopped when the script ends, also on a
# failure or an interrupt.
#
#   bash scripts/demo.sh
#
# Settings (environment): ZELK_DEMO_DIR output directory (build/demo), ZELK_DEMO_TCP the
# simulator's Modbus/TCP address (127.0.0.1:1502), ZELK_DEMO_MQTT the broker's (127.0.0.1:11883),
# ZELK_JOBS build jobs (all cores).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=${ZELK_DEMO_DIR:-$root/build/demo}
tcp=${ZELK_DEMO_TCP:-127.0.0.1:1502}
jobs=${ZELK_JOBS:-$(nproc)}
bin=$root/build/native/bin
config=examples/demo-rtu.cfg
# The RTU's dates are written as UTC; so is everything the demo prints.
export TZ=UTC0
# The transfer progress line of the progress library is drawn on terminals only.
[ -t 2 ] || export ZELKBG_QUIET=1

step=0
heading() {
  step=$((step + 1))
  printf '\n=== %d. %s\n' "$step" "$*"
}
# Shows a command as the user would type it from the top of the clone.
show() {
  printf '$ %s\n' "${*//$root\//}"
}
# Runs a command with a time limit, its output on the terminal and in the file $1.
run_to() {
  local file=$1
  shift
  show "$@"
  timeout --foreground -k 5 60 "$@" 2>&1 | tee "$file"
}

# The same for a transfer of the stand-in: the file gets the whole output, the terminal the
# outcome lines (the whole output when it failed).
run_outcome_to() {
  local file=$1
  shift
  show "$@"
  if ! timeout --foreground -k 5 120 "$@" >"$file" 2>&1; then
    cat "$file"
    return 1
  fi
  grep -E '^(transfer |  message)' "$file" || true
}

# --- The simulator, and stopping it whatever happens ----------------------------------------------
simpid=
stop_simulator() {
  [ -n "$simpid" ] || return 0
  if kill -0 "$simpid" 2>/dev/null; then
    kill -TERM "$simpid" 2>/dev/null || true
    for _ in $(seq 50); do
      kill -0 "$simpid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$simpid" 2>/dev/null || true
  fi
  wait "$simpid" 2>/dev/null || true
  simpid=
}
on_exit() {
  local status=$?
  stop_edge_demo
  stop_simulator
  if [ "$status" -ne 0 ]; then
    echo "demo: FAILED in step $step (status $status); the outputs so far are in $out" >&2
  fi
}
trap on_exit EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Waits (at most 10 s) until the simulator has printed "pty: NAME" and "tcp: ADDRESS:PORT".
wait_for_simulator() {
  local log=$1
  for _ in $(seq 100); do
    if grep -q '^pty: ' "$log" && grep -q '^tcp: ' "$log"; then return 0; fi
    if ! kill -0 "$simpid" 2>/dev/null; then
      echo "demo: the simulator ended before it served; its output:" >&2
      cat "$log" >&2
      echo "demo: if $tcp is taken, ZELK_DEMO_TCP=127.0.0.1:PORT chooses another address" >&2
      return 1
    fi
    sleep 0.1
  done
  echo "demo: the simulator did not report its pty and TCP port within 10 s" >&2
  return 1
}

# --- The edge node: a local mosquitto, zelk-edge on the simulator's TCP side, the decoder ---------
mqtt=${ZELK_DEMO_MQTT:-127.0.0.1:11883}
edgepids=()
stop_edge_demo() {
  local i
  # The node first (its deaths reach the broker), the broker last.
  for ((i = ${#edgepids[@]} - 1; i >= 0; i--)); do
    kill -TERM "${edgepids[i]}" 2>/dev/null || true
    wait "${edgepids[i]}" 2>/dev/null || true
  done
  edgepids=()
}
# Waits (at most $2 tenths of a second) until the file $1 holds the text $3.
wait_for_text() {
  for _ in $(seq "$2"); do
    grep -q "$3" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}
edge_demo() {
  local decoded=$out/sparkplug.jsonl
  sed "s|@OUT@|$out|; s|@MQTT@|$mqtt|; s|@TCP@|$tcp|" examples/edge/demo-rtu.toml >"$out/edge.toml"
  printf 'listener %s %s\nallow_anonymous true\n' "${mqtt##*:}" "${mqtt%:*}" >"$out/mosquitto.conf"
  show mosquitto -c "${out#"$root"/}/mosquitto.conf"
  mosquitto -c "$out/mosquitto.conf" >"$out/mosquitto.log" 2>&1 &
  edgepids+=($!)
  wait_for_text "$out/mosquitto.log" 100 "running" || { cat "$out/mosquitto.log" >&2; return 1; }
  show node tests/edge/decoder/decoder.js --url "mqtt://$mqtt" --out "${decoded#"$root"/}"
  node tests/edge/decoder/decoder.js --url "mqtt://$mqtt" --out "$decoded" 2>"$out/decoder.log" &
  edgepids+=($!)
  wait_for_text "$decoded" 100 '"ready"' || { cat "$out/decoder.log" >&2; return 1; }
  show "$bin/zelk-edge" --config "${out#"$root"/}/edge.toml"
  "$bin/zelk-edge" --config "$out/edge.toml" 2>"$out/zelk-edge.log" &
  edgepids+=($!)
  if ! wait_for_text "$decoded" 200 '"DBIRTH"'; then
    echo "demo: no DBIRTH within 20 s" >&2
    cat "$out/zelk-edge.log" >&2
    return 1
  fi
  echo "--- the DBIRTH of rtu1 as the decoder (npm sparkplug-payload) read it:"
  python3 - "$decoded" <<'EOF'
import json, sys
for line in open(sys.argv[1]):
    m = json.loads(line)
    if m.get("kind") == "DBIRTH":
        for x in m["payload"]["metrics"]:
            print("  %-22s alias %-2d %-8s %-10s quality %d" % (
                x["name"], x["alias"], x["type"], json.dumps(x["value"]), x["properties"]["Quality"]["value"]))
        break
EOF
  if ! wait_for_text "$decoded" 200 '"isHistorical":true'; then
    echo "demo: no historical metric within 20 s" >&2
    cat "$out/zelk-edge.log" >&2
    return 1
  fi
  # The first download's messages follow one another; a second without one ends it.
  local size=0
  while [ "$(wc -c <"$decoded")" != "$size" ]; do
    size=$(wc -c <"$decoded")
    sleep 1
  done
  echo "--- the RTU's history and alarms as historical metrics (decoded), the first of each:"
  python3 - "$decoded" <<'EOF'
import json, sys, time
seen, count = {}, 0
for line in open(sys.argv[1]):
    m = json.loads(line)
    if m.get("kind") != "DDATA":
        continue
    for x in m["payload"]["metrics"]:
        if not x.get("isHistorical"):
            continue
        count += 1
        name = x.get("name") or "alias %d" % x["alias"]
        family = name.rsplit("/", 1)[0] if "/" in name else name
        seen.setdefault(family, (name, x))
for family, (name, x) in sorted(seen.items()):
    print("  %-34s %-7s %-28s %s  key %s" % (
        name, x["type"], json.dumps(x["value"])[:28],
        time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(x["timestamp"] / 1000)),
        x["properties"]["key"]["value"]))
print("  %d historical metrics in all" % count)
EOF
  echo "--- zelk-edge's log:"
  cat "$out/zelk-edge.log"
}

# --- The uploads through the driver's channel -----------------------------------------------------
# The history and alarm uploads of the driver (ZELK -> ZELKMB -> Orvan on the channel the I/O
# server opened; docs/transfers.md), run by the stand-in's --transfer option. A stand-in without
# that option skips this step.
upload_through_driver() {
  local pty=$1 help
  help=$("$bin/zelk-iohost" --help 2>&1 || true)
  if [[ $help != *--transfer* ]]; then
    echo "this zelk-iohost has no --transfer option: the upload step is skipped"
    return 0
  fi
  mkdir -p "$out/upload"
  run_outcome_to "$out/upload-history.txt" "$bin/zelk-iohost" --port "$pty" \
    --ini "$out/host.ini" --transfer history --history-set 1 --station 1 --bin "$out/upload"
  run_outcome_to "$out/upload-alarms.txt" "$bin/zelk-iohost" --port "$pty" \
    --ini "$out/host.ini" --transfer alarms --station 1 --bin "$out/upload"
  # The files are in the Windows ANSI code page with CR LF line ends; shown here in UTF-8.
  echo "--- ${out#"$root"/}/upload/Zelk_ChrDG.txt, the first and last lines:"
  iconv -f WINDOWS-1252 -t UTF-8 "$out/upload/Zelk_ChrDG.txt" | tr -d '\r' | sed -n '1,6p'
  echo "..."
  iconv -f WINDOWS-1252 -t UTF-8 "$out/upload/Zelk_ChrDG.txt" | tr -d '\r' | tail -n 2
  echo "--- ${out#"$root"/}/upload/Zelk_Alarm.txt:"
  iconv -f WINDOWS-1252 -t UTF-8 "$out/upload/Zelk_Alarm.txt" | tr -d '\r'
}

# --- Dependencies and build -----------------------------------------------------------------------
heading "Dependencies (scripts/install-deps.sh) and the native build"
bash scripts/install-deps.sh
# An existing build directory is reused as it is (configuring it again relinks the libraries).
cache=build/native/CMakeCache.txt
if [ ! -f "$cache" ] || grep -q '^ORVAN_TOOL_[A-Z0-9_]*_DIR:PATH=.*NOTFOUND' "$cache"; then
  cmake --preset native >/dev/null
fi
targets=(zelk zelkmb orvan zelkbg CTRegion zelk-iohost zelk-rtu-sim orvan_tool zelk_edge)
show cmake --build --preset native -j "$jobs" --target "${targets[@]}"
# The build's last line on success, its whole output on a failure.
if ! build_log=$(cmake --build --preset native -j "$jobs" --target "${targets[@]}" 2>&1); then
  printf '%s\n' "$build_log"
  exit 1
fi
printf '%s\n' "$build_log" | tail -n 1

# The output directory is emptied, but only one that an earlier demo made (or an empty one).
if [ -d "$out" ] && [ ! -f "$out/.zelk-demo" ] && [ -n "$(ls -A "$out")" ]; then
  echo "demo: $out is not empty and was not made by the demo; choose ZELK_DEMO_DIR" >&2
  exit 1
fi
rm -rf "$out"
mkdir -p "$out"
touch "$out/.zelk-demo"
# The driver's settings, written out with their default values (docs/driver-settings.md).
cat >"$out/host.ini" <<'EOF'
[ZELK]
FloatMode=0
LongDataType=0
StringReverse=0
RegisterBitReverse=0
EOF

# --- The simulator --------------------------------------------------------------------------------
heading "The RTU simulator: $config on a pty and on $tcp"
show "$bin/zelk-rtu-sim" --pty --tcp "$tcp" --config "$config" --log-frames
"$bin/zelk-rtu-sim" --pty --tcp "$tcp" --config "$config" --log-frames \
  >"$out/rtu-sim.log" 2>&1 </dev/null &
simpid=$!
wait_for_simulator "$out/rtu-sim.log"
pty=$(sed -n 's/^pty: //p' "$out/rtu-sim.log" | head -n 1)
grep -E '^(pty|tcp): ' "$out/rtu-sim.log"

# --- The driver -----------------------------------------------------------------------------------
heading "The ZELK driver polls tags of every value type through the I/O server stand-in ($pty)"
run_to "$out/iohost-poll.txt" "$bin/zelk-iohost" --port "$pty" --ini "$out/host.ini" --unit 1 \
  --tag 400001:int[2] --tag 400003:real --tag 400005:long --tag 400007:bcd \
  --tag 400008:longbcd --tag 400010:string[8] --tag 400014.0:bit --tag 000001:bit[8] \
  --scans 3 --scan-ms 500 --timeout-ms 10000

# --- The orvan tool -------------------------------------------------------------------------------
orvan=("$bin/orvan" --tcp "$tcp")
heading "orvan info: log-on and identity"
run_to "$out/orvan-info.txt" "${orvan[@]}" info
heading "orvan read: analog words (type 20), digital inputs (type 0), double words (type 40)"
run_to "$out/orvan-read.txt" "${orvan[@]}" read 20 0 2
run_to "$out/orvan-read-bits.txt" "${orvan[@]}" read 0 0 8
run_to "$out/orvan-read-dwords.txt" "${orvan[@]}" read 40 0 3
run_to "$out/orvan-string.txt" "${orvan[@]}" string read 0x6000
heading "orvan alerts: the alert stack"
run_to "$out/orvan-alerts.txt" "${orvan[@]}" alerts
heading "orvan history --csv: every table (both chronologies, both sampling tables) into a file"
show "${orvan[@]}" --csv history --all ">" "${out#"$root"/}/history.csv"
timeout --foreground -k 5 60 "${orvan[@]}" --csv -q history --all >"$out/history.csv"
echo "$(($(wc -l <"$out/history.csv") - 1)) records; the first and last ones:"
head -n 4 "$out/history.csv"
echo "..."
tail -n 2 "$out/history.csv"

# --- The uploads through the driver ---------------------------------------------------------------
heading "History and alarm uploads through the driver's channel"
upload_through_driver "$pty"

# --- The edge node ---------------------------------------------------------------------------------
heading "The edge node publishes the RTU's tags in Sparkplug B (mosquitto on $mqtt, decoded)"
edge_demo
stop_edge_demo

# --- The end --------------------------------------------------------------------------------------
stop_simulator
heading "Where everything went"
echo "programs:   build/native/bin/ (zelk-rtu-sim, zelk-iohost, orvan, libzelk.so, ...)"
find "$out" -type f ! -name .zelk-demo | sort | while read -r f; do
  printf '  %-44s %7d bytes\n' "${f#"$root"/}" "$(stat -c %s "$f")"
done
echo "rtu-sim.log holds every frame the simulator received and sent; host.ini the driver's"
echo "settings. The simulator is stopped. Next: docs/getting-started.md"
