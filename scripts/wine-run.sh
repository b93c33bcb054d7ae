#!/usr/bin/env bash
# Runs a Windows test binary under wine64 with a project-private prefix, quietly.
set -euo pipefail
export WINEPREFIX="${ZELK_WINEPREFIX:-${HOME}/.wine-zelk}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot --init >/dev/null 2>&1 || true
  wineserver -w || true
fi
exec wine "$@"
