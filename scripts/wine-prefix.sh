# shellcheck shell=bash
# Sourced by the wine launchers: the project's wine prefix for the architecture in ZELK_WINE_ARCH.
#   unset or win64: ZELK_WINEPREFIX (default ~/.wine-zelk), a 64-bit prefix
#   win32:          ZELK_WINEPREFIX32 (default the 64-bit one's path + "-i686"), a 32-bit prefix
if [ "${ZELK_WINE_ARCH:-win64}" = win32 ]; then
  export WINEARCH=win32
  export WINEPREFIX="${ZELK_WINEPREFIX32:-${ZELK_WINEPREFIX:-${HOME}/.wine-zelk}-i686}"
else
  unset WINEARCH
  export WINEPREFIX="${ZELK_WINEPREFIX:-${HOME}/.wine-zelk}"
fi
