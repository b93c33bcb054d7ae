#!/usr/bin/env bash
# Finishes a Debian package that cpack made, in place: adds the copyright file, the Debian
# changelog and the package's lintian overrides, and replaces cpack's maintainer scripts that only
# run ldconfig by the ldconfig trigger.
#   finish-deb.sh PACKAGE.deb EXTRAS_DIR
# EXTRAS_DIR holds copyright, changelog, all.lintian-overrides and optional
# NAME.lintian-overrides (cmake/debian/; lines without the package name).
set -euo pipefail
deb=$(realpath "$1")
extras=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree="$work/tree"
dpkg-deb -R "$deb" "$tree"
package=$(dpkg-deb -f "$deb" Package)

doc="$tree/usr/share/doc/$package"
install -d -m 755 "$doc"
install -m 644 "$extras/copyright" "$doc/copyright"
gzip -9n -c "$extras/changelog" >"$doc/changelog.Debian.gz"
chmod 644 "$doc/changelog.Debian.gz"
# The overrides of every package (all.lintian-overrides) and the package's own.
overrides="$tree/usr/share/lintian/overrides/$package"
install -d -m 755 "$(dirname "$overrides")"
cat "$extras/all.lintian-overrides" "$extras/$package.lintian-overrides" 2>/dev/null |
  grep -v -e '^#' -e '^$' | sed "s/^/$package: /" >"$overrides" || true
chmod 644 "$overrides"

# cpack writes postinst and postrm that call ldconfig for a library in the loader's folders.
for script in postinst postrm; do
  file="$tree/DEBIAN/$script"
  [ -f "$file" ] || continue
  rest=$(grep -Ev '^(#!/bin/sh|set -e|if \[ "\$1" = "(configure|remove)" \]; then|[[:space:]]*ldconfig|fi|)$' \
    "$file" || true)
  if [ -n "$rest" ]; then
    echo "finish-deb: $package's $script does more than run ldconfig; not replaced" >&2
    exit 1
  fi
  rm "$file"
  echo "activate-noawait ldconfig" >"$tree/DEBIAN/triggers"
  chmod 644 "$tree/DEBIAN/triggers"
done

(cd "$tree" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | LC_ALL=C sort -z |
  xargs -0 -r md5sum >DEBIAN/md5sums)
size=$(du -sk --exclude=DEBIAN "$tree" | cut -f1)
sed -i "s/^Installed-Size: .*/Installed-Size: $size/" "$tree/DEBIAN/control"
dpkg-deb --root-owner-group -b "$tree" "$deb" >/dev/null
