#!/usr/bin/env bash
# Runs a Windows test binary under wine with a project-private prefix, quietly (a 32-bit prefix
# when ZELK_WINE_ARCH=win32, see wine-prefix.sh).
set -euo pipefail
. "$(dirname "$0")/wine-prefix.sh"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot --init >/dev/null 2>&1 || true
  wineserver -w || true
fi
exec wine "$@"
