#!/usr/bin/env bash
# Says whether this machine can run the i686 suite: a tiny static i386 program first, then a
# 32-bit Windows program under wine in the 32-bit prefix that the suite uses.
#   probe-i686.sh            both steps; prints "yes", or the reason in words; exit 0 / 1
#   probe-i686.sh --machine  the first step only (before wine32 is installed)
set -uo pipefail
case "${1:-}" in
  -h | --help) sed -n '2,5p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  "" | --machine) ;;
  *) echo "unknown option: $1 (try --help)" >&2; exit 2 ;;
esac
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
no() { echo "$*"; exit 1; }

# 1. Can the kernel start 32-bit x86 code? A static program with no library: exit(42).
command -v as >/dev/null && command -v ld >/dev/null || no "as and ld (binutils) are not installed"
printf '.globl _start\n_start:\n  movl $1, %%eax\n  movl $42, %%ebx\n  int $0x80\n' >"$work/exit42.s"
as --32 -o "$work/exit42.o" "$work/exit42.s" 2>"$work/err" && \
  ld -m elf_i386 -o "$work/exit42" "$work/exit42.o" 2>>"$work/err" ||
  no "binutils cannot make an i386 program: $(head -c 300 "$work/err")"
"$work/exit42" 2>"$work/err"
rc=$?
[ "$rc" -eq 42 ] || no "this machine does not run 32-bit x86 programs (a static i386 program" \
  "ended with status $rc: $(head -c 200 "$work/err" | tr '\n' ' '))"
[ "${1:-}" = --machine ] && { echo yes; exit 0; }

# 2. Does wine run a 32-bit Windows program in a 32-bit prefix?
command -v i686-w64-mingw32-gcc >/dev/null || no "the i686 MinGW compiler is not installed"
command -v wine >/dev/null || no "wine is not installed"
[ -e /usr/lib/wine/wine ] || dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null |
  grep -q "install ok installed" || no "wine32:i386 is not installed (the 32-bit wine loader)"
printf '#include <stdio.h>\nint main(void) { printf("i686 %%d\\n", (int)sizeof(void*)); return 0; }\n' \
  >"$work/hello.c"
i686-w64-mingw32-gcc -static -o "$work/hello.exe" "$work/hello.c" 2>"$work/err" ||
  no "the i686 MinGW compiler failed on a small program: $(head -c 300 "$work/err")"
out="$(ZELK_WINE_ARCH=win32 timeout 300 bash "$root/scripts/wine-run.sh" "$work/hello.exe" \
  2>"$work/err" | tr -d '\r')"
[ "$out" = "i686 4" ] || no "wine did not run a 32-bit Windows program (it printed '$out';" \
  "$(tail -c 300 "$work/err" | tr '\n' ' '))"
echo yes
