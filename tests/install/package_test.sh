#!/bin/sh
# Builds the Debian package and checks what it holds.
# Usage: package_test.sh BUILD_DIR
set -eu
build=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
deb=$(ls "$out"/zarvel_*.deb)
contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/zarvel ./usr/bin/zarvel-vdm ./usr/share/man/man1/zarvel.1 ./usr/share/man/man1/zarvel-vdm.1; do
  echo "$contents" | grep -q " $f\$" || { echo "missing in package: $f"; exit 1; }
done
[ "$(dpkg-deb -f "$deb" Package)" = zarvel ] || { echo "wrong package name"; exit 1; }
[ "$(dpkg-deb -f "$deb" Recommends)" = dosbox ] || { echo "dosbox not recommended"; exit 1; }
echo "package holds zarvel"
