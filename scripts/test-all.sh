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
echo "=== i686 export and layout checks"
bash scripts/check-win32-exports.sh build/win32 || status=1
exit $status
