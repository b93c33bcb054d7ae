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
for preset in native asan win64; do
  echo "=== test: $preset"
  ctest --preset "$preset" -j "$jobs" || status=1
done
echo "=== ThreadSanitizer: the driver's channel locking under the I/O server stand-in's real-time mode"
# Only what that test needs is built; any report of the sanitizer makes the test fail.
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs" --target zelk zelk_realtime_tests
TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1" \
  ctest --preset tsan -R '^zelk_realtime_tests$' --no-tests=error --repeat until-fail:3 || status=1
echo "=== fuzz targets: each on its corpus plus a bounded fresh search"
bash scripts/fuzz-ci.sh || status=1
echo "=== i686 export and layout checks"
bash scripts/check-win32-exports.sh build/win32 || status=1
exit $status
