#!/usr/bin/env bash
# Checks the install of a native build tree (default build/native, already built): installs it
# into a scratch prefix and runs the programs from there without LD_LIBRARY_PATH; then the Debian
# packages: makes them with cpack, runs lintian on them (any error fails), unpacks them into a
# scratch root (dpkg-deb -x; nothing is installed on this system), checks the man pages, builds
# the installed examples against that root only, once with pkg-config and once with
# find_package(Orvan), and runs them against the installed zelk-rtu-sim on Modbus/TCP at a
# loopback address (ZELK_EXAMPLES_ADDRESS, default 127.0.0.23, port 502: run as root).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/native}")
address="${ZELK_EXAMPLES_ADDRESS:-127.0.0.23}"
case "$address" in
  127.*) ;;
  *) echo "package-check: $address is not a loopback address" >&2; exit 2 ;;
esac
scratch=$(mktemp -d /tmp/zelk-package-check.XXXXXX)
root="$scratch/root"
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
# The library's named shared objects in a namespace of this check's own.
export ZELK_IPC_NAMESPACE="package-check-$$"
fail() { echo "package-check: $*" >&2; exit 1; }

echo "=== cmake --install into a scratch prefix: the programs run without LD_LIBRARY_PATH or ldconfig"
prefix="$scratch/prefix"
cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 ||
  { cat "$scratch/install.log"; fail "cmake --install failed"; }
unset LD_LIBRARY_PATH
prefix_lib="$prefix/lib/$(gcc -print-multiarch)"
for program in orvan zelk-rtu-sim zelk-iohost protdirinit; do
  "$prefix/bin/$program" --version >/dev/null || fail "$program does not start from $prefix/bin"
done
for object in "$prefix/bin/orvan" "$prefix_lib/libzelkmb.so.1"; do
  loads=$(ldd "$object") || fail "ldd cannot read $object"
  found=$(awk '$1 == "liborvan.so.1" {print $3}' <<<"$loads")
  [ -n "$found" ] && [ "$(realpath "$found")" = "$(realpath "$prefix_lib/liborvan.so.1")" ] ||
    fail "$object loads liborvan.so.1 from '$found', not from $prefix_lib"
done
# The stand-in loads the driver from the prefix (a tag poll), and the driver the bridge, which
# loads Orvan (a history upload).
exec {pty_out}< <(exec timeout 60 "$prefix/bin/zelk-rtu-sim" --pty \
  --config sim/rtu/examples/transfer-rtu.conf 2>"$scratch/pty-sim.err")
sim_pid=$!
read -r -t 10 -u "$pty_out" ready || { cat "$scratch/pty-sim.err"; fail "the simulator did not start"; }
pty=${ready#pty: }
timeout 60 "$prefix/bin/zelk-iohost" --port "$pty" --unit 1 --tag 400001:int --scans 1 \
  >"$scratch/poll.txt" || { cat "$scratch/poll.txt"; fail "the installed zelk-iohost cannot poll"; }
grep -q "^scan 1 unit 1 400001:int = 4660 " "$scratch/poll.txt" || fail "no tag value from the poll"
mkdir "$scratch/upload"
timeout 60 "$prefix/bin/zelk-iohost" --port "$pty" --transfer history --table 1 \
  --bin "$scratch/upload" >"$scratch/upload.txt" 2>&1 ||
  { cat "$scratch/upload.txt"; fail "the installed zelk-iohost cannot upload through the bridge"; }
[ -s "$scratch/upload/Zelk_ChrDG.txt" ] || fail "the upload wrote no Zelk_ChrDG.txt"
kill "$sim_pid"
wait "$sim_pid" 2>/dev/null || true
sim_pid=""
exec {pty_out}<&-
echo "from $prefix: orvan, zelk-rtu-sim, zelk-iohost (a poll through the driver, an upload through the bridge), protdirinit OK"

echo "=== packages: cpack -G DEB"
(cd "$build" && cpack -G DEB -B "$scratch/debs" >"$scratch/cpack.log" 2>&1) ||
  { cat "$scratch/cpack.log"; fail "cpack failed"; }
mkdir -p "$root"
for deb in "$scratch"/debs/*.deb; do
  echo "--- $(basename "$deb")"
  dpkg-deb -f "$deb" Package Version Depends | sed 's/^/    /'
  dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print "    " $6 ($7 ? " " $7 " " $8 : "")}'
  dpkg-deb -x "$deb" "$root"
done
for p in liborvan1 liborvan-dev zelk-driver zelk-tools; do
  ls "$scratch"/debs/"${p}"_*.deb >/dev/null 2>&1 || fail "no package $p"
done

echo "=== lintian (fails on any error; warnings are listed)"
# The overrides the packages carry are shown as O: lines, with the reason in cmake/debian/.
lintian --tag-display-limit 0 --show-overrides "$scratch"/debs/*.deb >"$scratch/lintian.txt" 2>&1 ||
  lintian_status=$?
grep -v '^running with root privileges' "$scratch/lintian.txt" || true
echo "lintian: $(grep -c '^E:' "$scratch/lintian.txt") error(s), $(grep -c '^W:' "$scratch/lintian.txt") warning(s)"
if grep -q '^E:' "$scratch/lintian.txt" || [ "${lintian_status:-0}" -ne 0 ]; then
  fail "lintian found errors in the packages"
fi

multiarch=$(gcc -print-multiarch)
libdir="$root/usr/lib/$multiarch"
for f in "$libdir/liborvan.so.1" "$libdir/liborvan.so" "$libdir/pkgconfig/orvan.pc" \
         "$libdir/cmake/Orvan/OrvanConfig.cmake" "$libdir/cmake/Orvan/OrvanConfigVersion.cmake" \
         "$libdir/libzelk.so.1" "$root/usr/include/orvan.h" "$root/usr/include/zelk/host_interface.h" \
         "$root/usr/bin/zelk-rtu-sim" "$root/usr/bin/zelk-iohost" "$root/usr/bin/protdirinit" \
         "$root/usr/share/man/man1/zelk-rtu-sim.1.gz"; do
  [ -e "$f" ] || fail "missing in the packages: ${f#"$root"}"
done
echo "=== man pages: lexgrog, man --warnings, what they name"
man_dir="$root/usr/share/man"
for page in man1/orvan.1 man1/zelk-rtu-sim.1 man1/zelk-iohost.1 man1/protdirinit.1 man3/orvan.3 \
            man5/zelk-rtu-sim.conf.5; do
  [ -e "$man_dir/$page.gz" ] || fail "missing man page $page"
  lexgrog "$man_dir/$page.gz" >/dev/null || fail "$page: lexgrog finds no NAME line"
  warnings=$(MANWIDTH=80 man --warnings -l "$man_dir/$page.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$page: $warnings"
done
# Examples one a line, not run into a paragraph; every subcommand in orvan.1; every export of the
# library in orvan.3; the example configurations the pages name.
for page in orvan zelk-rtu-sim zelk-iohost; do
  zcat "$man_dir/man1/$page.1.gz" | sed -n '/^\.SH EXAMPLES/,/^\.SH/p' | grep -q '^\.nf' ||
    fail "$page.1: EXAMPLES is not one example a line"
done
for command in $("$build/bin/orvan" --help | sed -n '/^Subcommands:/,/^$/p' | awk 'NR > 1 && NF {print $1}'); do
  zcat "$man_dir/man1/orvan.1.gz" | grep -qF ".SS \"orvan ${command//-/\\-}\"" ||
    fail "orvan.1 does not describe the command $command"
done
for export in $(grep -Eo '^[[:space:]]*Orvan[A-Za-z0-9_]+' sources/orvan/orvan.exports); do
  zcat "$man_dir/man3/orvan.3.gz" | grep -q "\b$export(" || fail "orvan.3 does not show $export"
done
for example in transfer-rtu.conf demo-rtu.cfg; do
  [ -e "$root/usr/share/doc/zelk-tools/examples/$example" ] || fail "missing example $example"
done
echo "man pages: 6 pages, no warnings; every orvan command in orvan.1, every export in orvan.3"
soname=$(objdump -p "$libdir/liborvan.so.1" | awk '$1 == "SONAME" {print $2}')
[ "$soname" = liborvan.so.1 ] || fail "liborvan's soname is '$soname'"
echo "liborvan soname: $soname"
# The installed host interface header compiles on its own (it brings the one header it needs).
echo '#include <zelk/host_interface.h>' | g++ -std=c++17 -fsyntax-only -I"$root/usr/include" -x c++ - ||
  fail "zelk/host_interface.h does not compile from the scratch root"

# Nothing but the scratch root may provide Orvan to the example builds.
unset CPATH C_INCLUDE_PATH CPLUS_INCLUDE_PATH LIBRARY_PATH PKG_CONFIG_PATH CMAKE_PREFIX_PATH
examples="$root/usr/share/doc/liborvan-dev/examples"

echo "=== examples with pkg-config"
cp -r "$examples" "$scratch/with-pkg-config"
PKG_CONFIG_LIBDIR="$libdir/pkgconfig" make -s -C "$scratch/with-pkg-config" CFLAGS="-O2 -Wall -Wextra -Werror -MD"
echo "pkg-config --cflags --libs orvan: $(PKG_CONFIG_LIBDIR="$libdir/pkgconfig" pkg-config --cflags --libs orvan)"
for d in "$scratch"/with-pkg-config/*.d; do
  header=$(tr ' \\' '\n\n' <"$d" | grep '/orvan\.h$' | xargs -r realpath)
  [ "$header" = "$root/usr/include/orvan.h" ] || fail "$(basename "$d" .d): orvan.h from '$header'"
done

echo "=== examples with find_package(Orvan)"
cp -r "$examples" "$scratch/with-cmake"
cmake -S "$scratch/with-cmake" -B "$scratch/with-cmake/build" -G Ninja \
  -DCMAKE_PREFIX_PATH="$root/usr" -DCMAKE_C_FLAGS="-Wall -Wextra -Werror" >/dev/null
cmake --build "$scratch/with-cmake/build" >/dev/null
orvan_dir=$(sed -n 's/^Orvan_DIR:PATH=//p' "$scratch/with-cmake/build/CMakeCache.txt")
[ "$orvan_dir" = "$libdir/cmake/Orvan" ] || fail "find_package(Orvan) found $orvan_dir"
echo "Orvan_DIR: $orvan_dir"
header=$(ninja -C "$scratch/with-cmake/build" -t deps | grep '/orvan\.h$' | xargs -r realpath | sort -u)
[ "$header" = "$root/usr/include/orvan.h" ] || fail "find_package build: orvan.h from '$header'"

echo "=== examples against zelk-rtu-sim on $address:502"
export LD_LIBRARY_PATH="$libdir"
# The simulator stops by itself after 60 s at the latest; it prints "tcp: A:P" once it listens.
exec {sim_out}< <(exec timeout 60 "$root/usr/bin/zelk-rtu-sim" --tcp "$address" \
  --config "$examples/examples.cfg" 2>"$scratch/sim.err")
sim_pid=$!
read -r -t 10 -u "$sim_out" ready || { cat "$scratch/sim.err"; fail "the simulator did not start"; }
echo "zelk-rtu-sim: $ready"
cd "$scratch"
for build_kind in with-pkg-config with-cmake/build; do
  bin="$scratch/$build_kind"
  # The whole of ldd's output is read first: with pipefail, a grep -q that stops at the first
  # match can end ldd with SIGPIPE and fail the pipeline although the line was there.
  loads=$(ldd "$bin/read_variables") || fail "ldd cannot read $build_kind/read_variables"
  grep -q "liborvan.so.1 => $libdir/" <<<"$loads" ||
    fail "$build_kind/read_variables does not load the scratch root's liborvan"
  echo "--- $build_kind"
  "$bin/read_variables" "$address" 1 120 0 4 | tee words.txt
  "$bin/read_variables" "$address" 1 140 0 2 | tee doubles.txt
  "$bin/read_variables" "$address" 1 100 0 4 | tee bits.txt
  "$bin/read_alerts" "$address" 1 | tee alerts.txt
  "$bin/history_csv" "$address" 1 >history.csv
  cat history.csv
  grep -q "index 3 address 0x0003 word 44$" words.txt || fail "words not read"
  grep -q "index 0 address 0x0400 double word 123456$" doubles.txt || fail "double words not read"
  [ "$(awk '{print $NF}' bits.txt | tr -d '\n')" = 1011 ] || fail "bits not read"
  grep -q "^3 alert(s)" alerts.txt && grep -q "Pump stopped" alerts.txt || fail "alerts not read"
  [ "$(grep -c ',digital,' history.csv)" = 4 ] && [ "$(grep -c ',analog,' history.csv)" = 3 ] ||
    fail "history not downloaded"
done
echo "package-check: packages, examples and runs OK"
