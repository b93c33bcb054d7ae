#!/usr/bin/env bash
# Builds the Windows installers from the i686 build tree and tries them under wine, in a fresh
# 32-bit prefix: msiexec /i ... /qn into scratch directories installs exactly the listed files;
# the installed orvan.exe --version runs; the installed protdirinit registers the driver in a
# fixture Protdir.dbf (its dialog on a virtual X server); the examples build against the installed
# SDK and, with a native simulator at hand, read an RTU through the installed Orvan.dll; a newer
# MSI replaces the older one; msiexec /x removes everything.
#   msi-check.sh [BUILD_DIR]     (default build/win32; the native simulator from build/native)
#   msi-check.sh --no-wine [BUILD_DIR]   where wine cannot run 32-bit programs: the MSIs' contents
#                                        (msiextract) against their lists, and the examples
#                                        built against the SDK's
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
wine=yes
if [ "${1:-}" = --no-wine ]; then
  wine=no
  shift
fi
build="$(cd "${1:-build/win32}" && pwd)"
out="$build/msi"
scratch="$build/msi-check"
address="${ZELK_MSI_EXAMPLES_ADDRESS:-127.0.0.25}"
fail() { echo "msi-check: FAIL: $*"; exit 1; }

/usr/bin/python3 "$root/scripts/make-msi.py" "$build" "$out" 2> >(grep -v -e GLib-GObject -e '^$' >&2)
version=$(grep -m1 '^CMAKE_PROJECT_VERSION:' "$build/CMakeCache.txt" | cut -d= -f2)
driver="$out/zelk-driver-$version-win32"
sdk="$out/orvan-sdk-$version-win32"

rm -rf "$scratch"
mkdir -p "$scratch"

# The examples built with the i686 toolchain against the SDK installed at $1.
build_examples() {
  cp -r "$1/share/doc/liborvan-dev/examples" "$scratch/examples"
  cmake -S "$scratch/examples" -B "$scratch/examples/build" -G Ninja \
    --toolchain "$root/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$1" >/dev/null
  grep -q "Orvan_DIR:PATH=$1/lib/cmake/Orvan" "$scratch/examples/build/CMakeCache.txt" ||
    fail "the examples did not find the installed SDK"
  cmake --build "$scratch/examples/build" >/dev/null
  echo "ok: read_variables.exe, read_alerts.exe, history_csv.exe built against the SDK"
}

if [ "$wine" = no ]; then
  echo "=== the MSIs' contents (msiextract), and the examples against the SDK's files"
  for msi in "$driver" "$sdk"; do
    msiextract -C "$scratch/extract" "$msi.msi" >/dev/null
  done
  got=$(cd "$scratch/extract/Program Files" && find . -type f | sed -e 's|^\./SCADA/Bin/|BINDIR/|' \
    -e 's|^\./Zelk stack/doc/|DOCDIR/|' -e 's|^\./Orvan SDK/|SDKDIR/|' | sort)
  want=$(sort "$driver.files" "$sdk.files")
  [ "$want" = "$got" ] || { diff <(echo "$want") <(echo "$got") || true; fail "MSI contents"; }
  echo "ok: the MSIs hold the $(echo "$got" | wc -l) listed files"
  build_examples "$scratch/extract/Program Files/Orvan SDK"
  echo "msi-check: installers built and their contents OK (not installed: no 32-bit wine)"
  exit 0
fi
export ZELK_WINE_ARCH=win32 ZELK_WINEPREFIX32="$scratch/prefix"
wine_run() { bash "$root/scripts/wine-run.sh" "$@"; }
winpath() { echo "Z:${1//\//\\}"; }
msiexec() { # msiexec ARGS...; waits for the installer to finish
  wine_run msiexec "$@" /l*v "$(winpath "$scratch/msiexec.log")" || {
    tr -d '\0' <"$scratch/msiexec.log" | tail -20; fail "msiexec $*"; }
  WINEPREFIX="$ZELK_WINEPREFIX32" wineserver -w
}
# Files under the scratch directories, as the .files lists name them.
installed() {
  (cd "$scratch" && for d in BINDIR DOCDIR SDKDIR; do [ ! -d "$d" ] || find "$d" -type f; done |
    sort)
}

echo "=== install $(basename "$driver").msi and $(basename "$sdk").msi"
msiexec /i "$(winpath "$driver.msi")" /qn "BINDIR=$(winpath "$scratch/BINDIR")\\" \
  "DOCDIR=$(winpath "$scratch/DOCDIR")\\"
msiexec /i "$(winpath "$sdk.msi")" /qn "SDKDIR=$(winpath "$scratch/SDKDIR")\\"
want=$(sort "$driver.files" "$sdk.files")
got=$(installed)
[ "$want" = "$got" ] || { diff <(echo "$want") <(echo "$got") || true; fail "installed files"; }
pf="$ZELK_WINEPREFIX32/drive_c/Program Files"
for d in SCADA "Zelk stack" "Orvan SDK"; do
  [ ! -e "$pf/$d" ] || fail "files went to the default $pf/$d instead of the chosen directory"
done
echo "ok: $(echo "$got" | wc -l) files installed, as listed, nothing under the default directories"

echo "=== installed orvan.exe --version"
text=$(wine_run "$scratch/BINDIR/orvan.exe" --version | tr -d '\r')
echo "$text"
grep -q "$version" <<<"$text" || fail "orvan.exe --version does not say $version"

echo "=== installed protdirinit.exe registers the driver in a fixture Protdir.dbf"
# The prefix's next wine session starts on the virtual X server.
WINEPREFIX="$ZELK_WINEPREFIX32" wineserver -w
xvfb-run -a -s "-screen 0 1024x768x24" /usr/bin/python3 "$root/tests/protdirinit/dialog_check.py" \
  "$scratch/BINDIR/protdirinit.exe" "$scratch/protdirinit" "$ZELK_WINEPREFIX32" ||
  fail "protdirinit from the MSI"

echo "=== examples against the installed SDK"
build_examples "$scratch/SDKDIR"
sim="$root/build/native/bin/zelk-rtu-sim"
if [ -x "$sim" ]; then
  cp "$scratch/SDKDIR/bin/Orvan.dll" "$scratch/examples/build/"
  exec {sim_out}< <(exec timeout 60 "$sim" --tcp "$address" \
    --config "$scratch/examples/examples.cfg" 2>"$scratch/sim.err")
  sim_pid=$!
  trap 'kill "$sim_pid" 2>/dev/null || true' EXIT
  read -r -t 10 -u "$sim_out" ready || { cat "$scratch/sim.err"; fail "the simulator did not start"; }
  echo "zelk-rtu-sim: $ready"
  words=$(wine_run "$scratch/examples/build/read_variables.exe" "$address" 1 120 0 4 | tr -d '\r')
  echo "$words"
  grep -q "index 3 address 0x0003 word 44$" <<<"$words" || fail "words not read through the SDK"
else
  echo "examples NOT RUN: no native simulator at $sim"
fi

echo "=== a newer MSI replaces the installed one"
newer=$(awk -F. '{printf "%d.%d.%d.%d", $1, $2, $3, $4 + 1}' <<<"$version")
/usr/bin/python3 "$root/scripts/make-msi.py" --version "$newer" "$build" "$out/newer" \
  2> >(grep -v -e GLib-GObject -e '^$' >&2) >/dev/null
msiexec /i "$(winpath "$out/newer/zelk-driver-$newer-win32.msi")" /qn
products=$(wine_run reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s \
  2>/dev/null | tr -d '\r' | grep -c "DisplayName.*ZELK driver" || true)
[ "$products" = 1 ] || fail "$products ZELK driver products registered after the upgrade"
got=$(installed)
[ "$want" = "$got" ] || { diff <(echo "$want") <(echo "$got") || true; fail "files after the upgrade"; }
echo "ok: one ZELK driver product ($newer), in the directories chosen first"

echo "=== uninstall"
msiexec /x "$(winpath "$out/newer/zelk-driver-$newer-win32.msi")" /qn
msiexec /x "$(winpath "$sdk.msi")" /qn
left=$(installed)
[ -z "$left" ] || { echo "$left"; fail "files left after msiexec /x"; }
echo "ok: msiexec /x removed every installed file"
echo "msi-check: installers OK"
