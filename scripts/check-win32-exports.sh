#!/usr/bin/env bash
# Checks the export tables of the i686 DLLs against their .def files.
set -euo pipefail
dir="${1:-build/win32}"
root="$(cd "$(dirname "$0")/.." && pwd)"
fail=0
check() { # dll def
  local dll="$1" def="$2"
  [ -f "$dll" ] || { echo "missing $dll"; fail=1; return; }
  local want got
  want=$(grep -E '^[[:space:]]+[A-Za-z_]' "$def" | awk '{print $1}' | sort)
  got=$(i686-w64-mingw32-objdump -p "$dll" | awk '/\[Ordinal\/Name Pointer\] Table/{f=1;next} f&&/^\t\[/{print $NF} f&&/^$/{f=0}' | sort)
  if [ "$want" != "$got" ]; then
    echo "export table of $dll differs from $def:"; diff <(echo "$want") <(echo "$got") || true; fail=1
  else
    echo "ok: $(basename "$dll") exports $(echo "$want" | wc -l) names"
  fi
  # Fixed ordinals: every "name ... @n" line of the .def must be exported as ordinal n.
  want=$(grep -E '^[[:space:]]+[A-Za-z_].*[[:space:]]@[0-9]+[[:space:]]*$' "$def" | awk '{print $NF, $1}' | tr -d '@' | sort || true)
  [ -n "$want" ] || return 0
  got=$(i686-w64-mingw32-objdump -p "$dll" | awk '/^Ordinal Base/{base=$NF} /\[Ordinal\/Name Pointer\] Table/{f=1;next} f&&/^\t\[/{i=$0; sub(/^\t\[ */, "", i); sub(/\].*/, "", i); print i+base, $NF} f&&/^$/{f=0}' | sort)
  got=$(comm -12 <(echo "$want") <(echo "$got"))
  if [ "$want" != "$got" ]; then
    echo "ordinals of $dll differ from $def:"; diff <(echo "$want") <(echo "$got") || true; fail=1
  else
    echo "ok: $(basename "$dll") has $(echo "$want" | wc -l) fixed ordinals"
  fi
}
[ -f "$root/sources/orvan/orvan.def" ] && check "$dir/bin/Orvan.dll" "$root/sources/orvan/orvan.def"
[ -f "$root/sources/zelk/zelk.def" ] && check "$dir/bin/ZELK.dll" "$root/sources/zelk/zelk.def"
[ -f "$root/sources/ZelkMb_DLL/zelkmb.def" ] && check "$dir/bin/ZELKMB.dll" "$root/sources/ZelkMb_DLL/zelkmb.def"
[ -f "$root/sim/iohost/region/CTRegion.def" ] && check "$dir/bin/CTRegion.dll" "$root/sim/iohost/region/CTRegion.def"
[ -f "$root/sim/zelkbg/ZELKBG.def" ] && check "$dir/bin/ZELKBG.dll" "$root/sim/zelkbg/ZELKBG.def"
exit $fail
