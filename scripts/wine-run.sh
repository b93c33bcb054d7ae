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
# The wine server outlives this program and prints to the stderr it was started with (its object
# dump, for one): start it here, writing into the prefix, so that no test's log receives it. When
# a server already runs for the prefix this ends at once. The log is emptied past 16 MiB.
log="$WINEPREFIX/wineserver.log"
[ "$(stat -c %s "$log" 2>/dev/null || echo 0)" -lt 16777216 ] || : >"$log"
wineserver </dev/null >/dev/null 2>>"$log" || true
exec wine "$@"
