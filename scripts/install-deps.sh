#!/usr/bin/env bash
# Installs everything the project needs on Debian 12 (run as root).
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
# The package check (scripts/package-check.sh): the example builds, cpack's DEB generator
# (dpkg-shlibdeps, file) and the man pages.
packaging=(make pkg-config dpkg-dev file help2man)
pkgs=(g++ cmake ninja-build git googletest
      mingw-w64 g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix binutils-mingw-w64
      wine wine64 libmodbus-dev python3 python3-pymodbus python3-dbfread socat
      libcli11-dev nlohmann-json3-dev help2man
      xvfb xdotool imagemagick clang-format clang-14 libfuzzer-14-dev)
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
# The edge tests' independent decoder: the npm packages at the versions of its lock file.
(cd "$(dirname "$0")/../tests/edge/decoder" && npm ci --no-audit --no-fund --loglevel=error)
