#!/usr/bin/env bash
# Joins two COM ports of the wine prefix with a pty pair for the Windows serial tests.
#   wine-com-pair.sh start <state-dir> <com-a> <com-b>   socat pty pair + dosdevices/com<N> links
#   wine-com-pair.sh stop <state-dir>                    ends socat, removes the links
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/../../scripts/wine-prefix.sh"
prefix="$WINEPREFIX"
cmd="${1:-}"
state="${2:-}"
[ -n "$cmd" ] && [ -n "$state" ] || { echo "usage: $0 start <dir> <a> <b> | stop <dir>" >&2; exit 2; }

stop() {
  if [ -f "$state/pid" ]; then
    kill "$(cat "$state/pid")" 2>/dev/null || true
    rm -f "$state/pid"
  fi
  if [ -f "$state/links" ]; then
    while read -r link; do rm -f "$link"; done <"$state/links"
    rm -f "$state/links"
  fi
}

case "$cmd" in
  start)
    a="$3"; b="$4"
    stop
    mkdir -p "$state"
    if [ ! -f "$prefix/system.reg" ]; then
      # Let the launcher create the prefix first (it does so on its first run).
      bash "$here/../../scripts/wine-run.sh" cmd /c exit 0 >/dev/null 2>&1 || true
    fi
    mkdir -p "$prefix/dosdevices"
    rm -f "$state/pty-a" "$state/pty-b"
    setsid socat pty,raw,echo=0,link="$state/pty-a" pty,raw,echo=0,link="$state/pty-b" \
      </dev/null >"$state/socat.log" 2>&1 &
    echo $! >"$state/pid"
    for _ in $(seq 1 200); do
      [ -e "$state/pty-a" ] && [ -e "$state/pty-b" ] && break
      sleep 0.05
    done
    [ -e "$state/pty-a" ] && [ -e "$state/pty-b" ] || { echo "socat did not create the pair" >&2; stop; exit 1; }
    : >"$state/links"
    for pair in "$a:$state/pty-a" "$b:$state/pty-b"; do
      link="$prefix/dosdevices/com${pair%%:*}"
      ln -sfn "$(readlink -f "${pair#*:}")" "$link"
      echo "$link" >>"$state/links"
    done
    echo "COM$a and COM$b joined: $(readlink -f "$state/pty-a") <-> $(readlink -f "$state/pty-b")"
    ;;
  stop)
    stop
    ;;
  *)
    echo "unknown command: $cmd" >&2
    exit 2
    ;;
esac
