#!/usr/bin/env bash
# Installs the dependencies, builds every preset and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs="${ZELK_JOBS:-$(nproc)}"
for preset in native asan win64 win32; do
  echo "=== configure + build: $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done
status=0
echo "=== demo: scripts/demo.sh on the native build"
bash scripts/demo.sh </dev/null || status=1
for preset in native asan win64; do
  echo "=== test: $preset"
  ctest --preset "$preset" -j "$jobs" || status=1
done
echo "=== Debian packages, and the examples built against them and run against the simulator"
bash scripts/package-check.sh build/native || status=1
echo "=== ThreadSanitizer: the driver's channel locking under the I/O server stand-in's real-time mode"
echo "    (one channel with cancels, and all 32 channels with 8 units each), and a history upload"
echo "    with a concurrent tag poll through the programs on a pty"
# Only what that test needs is built; any report of the sanitizer makes the test fail.
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs" --target zelk zelk_realtime_tests \
  zelk_channels_load_test zelkmb orvan zelkbg zelk-iohost zelk-rtu-sim
TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1" \
  ctest --preset tsan -R '^(zelk_realtime_tests|zelk_channels_load_test|chain_realtime_transfer)$' \
  --no-tests=error --repeat until-fail:3 || status=1
echo "=== tsan: the edge node (its line workers, the MQTT client's thread, the metrics endpoint)"
cmake --build --preset tsan -j "$jobs" --target zelk_edge edge_tests zelk-rtu-sim orvan_tool
TSAN_OPTIONS="halt_on_error=1:exitcode=66" ctest --preset tsan -R '^edge_' --no-tests=error || status=1
echo "=== fuzz targets: each on its corpus plus a bounded fresh search"
bash scripts/fuzz-ci.sh || status=1
echo "=== i686 export and layout checks"
bash scripts/check-win32-exports.sh build/win32 || status=1
exit $status
