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
# Stack bytes each export pops, read from its code: every `ret` between the export's address and
# the next symbol must be `ret $N` with N the bytes of the .def's decoration (Name@N, stdcall), or
# a plain `ret` for an undecorated (cdecl) export. A caller that disagrees corrupts its stack.
pops() { # dll def
  local dll="$1" def="$2" base rvas syms name bytes rva start stop rets bad=0 n=0
  base=$(i686-w64-mingw32-objdump -p "$dll" | awk '/^ImageBase/{print $2}')
  # Export name and RVA: the name table gives the index into the address table.
  rvas=$(i686-w64-mingw32-objdump -p "$dll" | awk '
    /^Export Address Table -- /{a=1;next} a&&/^\t\[/{i=$0; sub(/^\t\[ */,"",i); sub(/\].*/,"",i); rva[i+0]=$(NF-2); next}
    a&&/^$/{a=0} /\[Ordinal\/Name Pointer\] Table/{f=1;next}
    f&&/^\t\[/{i=$0; sub(/^\t\[ */,"",i); sub(/\].*/,"",i); print $NF, rva[i+0]} f&&/^$/{f=0}')
  syms=$(i686-w64-mingw32-nm -n "$dll" | awk '$2 ~ /^[Tt]$/{print $1}' | sort -u)
  [ -n "$syms" ] || { echo "$dll has no symbol table: cannot find where its exports end"; fail=1; return; }
  while read -r name bytes; do
    rva=$(awk -v n="$name" '$1==n{print $2}' <<<"$rvas")
    [ -n "$rva" ] || { echo "$(basename "$dll"): $name not exported"; bad=1; continue; }
    start=$(printf '%08x' $((0x$base + 0x$rva)))
    stop=$(awk -v s="$start" '$1>s{print $1; exit}' <<<"$syms")
    [ -n "$stop" ] || { echo "$(basename "$dll"): no symbol after $name"; bad=1; continue; }
    rets=$(i686-w64-mingw32-objdump -d --no-show-raw-insn --start-address=0x"$start" \
      --stop-address=0x"$stop" "$dll" | awk '$2 ~ /^ret[lw]?$/{print ($3=="" ? "$0" : $3)}' |
      while read -r operand; do echo $((${operand#\$})); done | sort -un | paste -sd' ')
    n=$((n + 1))
    if [ "$rets" != "$bytes" ]; then
      echo "$(basename "$dll"): $name pops [${rets:-no ret found}] bytes, its declaration says $bytes"
      bad=1
    fi
  done < <(grep -E '^[[:space:]]+[A-Za-z_]' "$def" | awk '{
    sym = ($2 == "=") ? $3 : $1; bytes = 0
    if (match(sym, /@[0-9]+$/)) bytes = substr(sym, RSTART + 1)
    print $1, bytes}')
  if [ "$bad" = 0 ]; then echo "ok: $(basename "$dll"): each of $n exports pops its arguments' bytes"; else fail=1; fi
}
[ -f "$root/sources/orvan/orvan.def" ] && check "$dir/bin/Orvan.dll" "$root/sources/orvan/orvan.def"
[ -f "$root/sources/zelk/zelk.def" ] && check "$dir/bin/ZELK.dll" "$root/sources/zelk/zelk.def"
[ -f "$root/sources/ZelkMb_DLL/zelkmb.def" ] && check "$dir/bin/ZELKMB.dll" "$root/sources/ZelkMb_DLL/zelkmb.def"
[ -f "$root/sim/iohost/region/CTRegion.def" ] && check "$dir/bin/CTRegion.dll" "$root/sim/iohost/region/CTRegion.def"
[ -f "$root/sim/zelkbg/ZELKBG.def" ] && check "$dir/bin/ZELKBG.dll" "$root/sim/zelkbg/ZELKBG.def"
pops "$dir/bin/Orvan.dll" "$root/sources/orvan/orvan.def"
pops "$dir/bin/ZELK.dll" "$root/sources/zelk/zelk.def"
pops "$dir/bin/ZELKMB.dll" "$root/sources/ZelkMb_DLL/zelkmb.def"
exit $fail
