#!/bin/sh
# Installs what building and testing zarvel needs, when it is missing.
# Debian packages; run as root (or with sudo available).
set -eu

# binutils assembles the DOS programs of the build (an i386 cross binutils
# where the host is not x86); dosbox runs DOS programs; clang, lintian,
# bash-completion and mandoc serve the tests of other compilers, the
# package, the completion and the manual pages; libncurses-dev gives
# terminfo, which draws a DOS screen in a terminal; libvterm-dev the tests
# that read a terminal's screen.
packages="cmake g++ make libgtest-dev binutils dosbox gzip clang lintian bash-completion mandoc libncurses-dev libvterm-dev"
case "$(uname -m)" in
  x86_64 | i?86) ;;
  *) packages="$packages binutils-i686-linux-gnu" ;;
esac
missing=""
for p in $packages; do
  dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
echo "installing:$missing"
$sudo apt-get update -q
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends $missing
