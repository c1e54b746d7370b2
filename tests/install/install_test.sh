#!/bin/sh
# Installs the build into a staging prefix and runs the installed zarvel,
# which must find the installed zarvel-vdm beside it.
# Usage: install_test.sh BUILD_DIR
set -eu
build=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

cmake --install "$build" --prefix "$stage/usr" >/dev/null
for f in bin/zarvel bin/zarvel-vdm share/man/man1/zarvel.1.gz share/man/man1/zarvel-vdm.1.gz \
  share/doc/zarvel/copyright share/doc/zarvel/changelog.gz \
  share/bash-completion/completions/zarvel lib/zarvel/zarvel-dosbox.so; do
  [ -e "$stage/usr/$f" ] || { echo "not installed: $f"; exit 1; }
done
# The changelog is in Debian's format, the version the build's.
version=$("$stage/usr/bin/zarvel" --version)
gzip -dc "$stage/usr/share/doc/zarvel/changelog.gz" | head -1 | grep -q "^zarvel (${version#zarvel }) " ||
  { echo "changelog does not begin with $version"; exit 1; }

# The build tree is out of reach: only the installed files can answer.
mkdir "$stage/pipes" "$stage/tmp" "$stage/work"
cd "$stage/work"
out=$(env -i PATH=/usr/bin:/bin ZARVEL_PIPE_DIR="$stage/pipes" ZARVEL_TEMP="$stage/tmp" \
  "$stage/usr/bin/zarvel" echo installed | od -An -c | tr -s ' ')
expected=$(printf 'installed  \r\n' | od -An -c | tr -s ' ')
[ "$out" = "$expected" ] || { echo "unexpected output: $out"; exit 1; }
status=0
env -i PATH=/usr/bin:/bin ZARVEL_PIPE_DIR="$stage/pipes" ZARVEL_TEMP="$stage/tmp" \
  "$stage/usr/bin/zarvel" sh -c '"exit 7"' || status=$?
[ "$status" -eq 7 ] || { echo "unexpected status: $status"; exit 1; }
left=$(find "$stage/pipes" "$stage/tmp" -mindepth 1)
[ -z "$left" ] || { echo "left behind: $left"; exit 1; }

# The manual pages format without warnings.
if command -v man >/dev/null 2>&1; then
  for page in zarvel zarvel-vdm; do
    warnings=$(MANWIDTH=80 man --warnings -l "$stage/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
    [ -z "$warnings" ] || { echo "$page.1: $warnings"; exit 1; }
  done
fi
echo "installed zarvel works"
