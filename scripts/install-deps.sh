#!/usr/bin/env bash
# Installs everything the project needs on Debian 12 (run as root).
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
# The package check (scripts/package-check.sh): the example builds, cpack's DEB generator
# (dpkg-shlibdeps, file), the man pages and their checks (man -l, lexgrog), lintian.
packaging=(make pkg-config dpkg-dev file help2man lintian man-db groff-base)
pkgs=(g++ cmake ninja-build git googletest
      mingw-w64 g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix binutils-mingw-w64
      wine wine64 libmodbus-dev python3 python3-pymodbus python3-dbfread socat
      libcli11-dev nlohmann-json3-dev help2man
      xvfb xdotool imagemagick clang-format clang-14 libfuzzer-14-dev)
missing=()
for p in "${pkgs[@]}" "${packaging[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
