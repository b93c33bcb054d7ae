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
      xvfb xdotool imagemagick clang-format clang-14 libfuzzer-14-dev
      msitools wixl)
# The edge node (edge/): MQTT client, Sparkplug payloads, its TOML configuration, its state file,
# systemd readiness; its tests run a real broker (with TLS: openssl makes the certificates) and
# a Sparkplug decoder on node.
edge=(mosquitto libpaho-mqtt-dev libprotobuf-dev protobuf-compiler libtomlplusplus-dev
      libsqlite3-dev libsystemd-dev openssl)
# Debian's node and npm only where no node is installed (a newer one may come with its own npm).
command -v npm >/dev/null || edge+=(nodejs npm)
missing=()
for p in "${pkgs[@]}" "${packaging[@]}" "${edge[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
# The i686 suite: 32-bit wine next to wine64, where this machine runs 32-bit code at all.
if reason=$(bash "$(dirname "$0")/probe-i686.sh" --machine); then
  if ! dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q "install ok installed"; then
    # A failure here costs only the i686 suite (the probe then says why it does not run).
    { dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386; } &&
      apt-get update && apt-get install -y --no-install-recommends wine32:i386 ||
      echo "wine32:i386 could not be installed; the i686 suite will not run"
  fi
else
  echo "wine32:i386 not installed: $reason"
fi
# The edge tests' independent decoder: the npm packages at the versions of its lock file, once
# per version of that file (a copy of it beside the packages says which one is installed).
decoder="$(dirname "$0")/../tests/edge/decoder"
if ! cmp -s "$decoder/package-lock.json" "$decoder/node_modules/.installed-package-lock.json"; then
  (cd "$decoder" && npm ci --no-audit --no-fund --loglevel=error &&
    cp package-lock.json node_modules/.installed-package-lock.json)
fi
