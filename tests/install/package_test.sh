#!/bin/sh
# Builds the Debian package and checks what it holds, its control fields,
# and what lintian says of it.
# Usage: package_test.sh BUILD_DIR
set -eu
build=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
deb=$(ls "$out"/zarvel_*.deb)
fail() { echo "$*"; exit 1; }

contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/zarvel ./usr/bin/zarvel-vdm ./usr/share/man/man1/zarvel.1.gz \
  ./usr/share/man/man1/zarvel-vdm.1.gz ./usr/share/doc/zarvel/copyright \
  ./usr/share/doc/zarvel/changelog.gz ./usr/share/bash-completion/completions/zarvel \
  ./usr/lib/zarvel/zarvel-dosbox.so; do
  echo "$contents" | grep -q " $f\$" || fail "missing in package: $f"
done

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = zarvel ] || fail "wrong package name"
[ "$(field Recommends)" = dosbox ] || fail "dosbox not recommended"
[ "$(field Section)" = utils ] || fail "wrong section: $(field Section)"
field Maintainer | grep -Eq '^zarvel .+ <[^ ]+@[^ ]+>$' || fail "maintainer: $(field Maintainer)"
synopsis=$(field Description | head -1)
[ -n "$synopsis" ] && [ "${#synopsis}" -lt 80 ] || fail "synopsis: '$synopsis'"
[ "$(field Description | wc -l)" -gt 3 ] || fail "no extended description"

# Stripped: the programs carry no symbol table.
dpkg-deb -x "$deb" "$out/root"
for p in zarvel zarvel-vdm; do
  if readelf -S "$out/root/usr/bin/$p" | grep -q '\.symtab'; then fail "$p is not stripped"; fi
done

if command -v lintian >/dev/null 2>&1; then
  report=$(lintian --pedantic "$deb" 2>/dev/null || true)
  if echo "$report" | grep -E '^[EW]: '; then fail "lintian reports the above"; fi
else
  echo "lintian is not installed: its check is left out"
fi
echo "package holds zarvel"
