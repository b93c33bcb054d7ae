#!/usr/bin/env bash
# Runs the COM-port test of the Windows orvan_engine_test under wine against the Windows
# zelk-rtu-sim: two ptys linked by socat, each mapped to a COM port of the wine prefix.
# usage: com_port_over_pty.sh TEST_EXE SIM_EXE WINE_RUN
set -euo pipefail
test_exe=$1 sim_exe=$2 wine_run=$3
. "$(dirname "$0")/../../scripts/wine-prefix.sh"
dir=$(mktemp -d)
# Port numbers of this run (several runs may share the prefix).
n=$(( 100 + $$ % 100 ))
test_com=com$n sim_com=com$((n + 100))
socat_pid= sim_pid=
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
  [ -n "$socat_pid" ] && kill "$socat_pid" 2>/dev/null || true
  rm -f "$WINEPREFIX/dosdevices/$test_com" "$WINEPREFIX/dosdevices/$sim_com"
  rm -rf "$dir"
}
trap cleanup EXIT
socat "pty,raw,echo=0,link=$dir/test" "pty,raw,echo=0,link=$dir/sim" &
socat_pid=$!
for _ in $(seq 100); do [ -e "$dir/test" ] && [ -e "$dir/sim" ] && break; sleep 0.05; done
[ -e "$dir/test" ] && [ -e "$dir/sim" ] || { echo "socat made no ptys"; exit 1; }
"$wine_run" cmd /c exit >/dev/null 2>&1 || true  # the prefix exists from here on
mkdir -p "$WINEPREFIX/dosdevices"
ln -sf "$(readlink -f "$dir/test")" "$WINEPREFIX/dosdevices/$test_com"
ln -sf "$(readlink -f "$dir/sim")" "$WINEPREFIX/dosdevices/$sim_com"
"$wine_run" "$sim_exe" --serial "\\\\.\\${sim_com^^}" --baud 19200 --register 1:0=0x0102 \
  --register 1:1=0x0103 >/dev/null &
sim_pid=$!
ZELK_TEST_COM_PORT="\\\\.\\${test_com^^}" "$wine_run" "$test_exe" --gtest_brief=1 \
  --gtest_filter='ComPortOverPty.ExchangesOnTheNamedPort' 2>&1 \
  | tee "$dir/out"
grep -q "1 test.*PASSED\|PASSED.*1 test" "$dir/out" && ! grep -q SKIPPED "$dir/out"
