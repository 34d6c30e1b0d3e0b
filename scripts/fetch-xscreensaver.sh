#!/bin/sh
# Unpacks Debian's xscreensaver package, the screen-saver host alone, into a folder of the
# project's for the test that runs the saver under the real daemon. Installing the package would
# bring its dependency xscreensaver-data, a package of display modes, which the tests keep off
# the machine. Where xscreensaver is installed already, that one serves and nothing is fetched.
# apt checks the package against the archive's signed index as it downloads it.
# Usage: fetch-xscreensaver.sh DIR
set -eu

[ $# -eq 1 ] || { echo "usage: fetch-xscreensaver.sh DIR" >&2; exit 2; }
host=$1

case "$(dpkg-query -W -f='${Status}' xscreensaver 2>/dev/null || true)" in
    *" installed") exit 0 ;;
esac
[ -x "$host/usr/bin/xscreensaver" ] && exit 0

download=$(mktemp -d)
trap 'rm -rf "$download"' EXIT
# As root, apt downloads as its own unprivileged user, which must be able to write there.
if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1; then
    chown _apt "$download"
fi
echo "Unpacking Debian's xscreensaver package (the daemon alone) into $host"
if ! (cd "$download" && apt-get download -qq xscreensaver 2>/dev/null); then
    if [ "$(id -u)" -eq 0 ]; then
        apt-get update -qq
    elif command -v sudo >/dev/null 2>&1; then
        sudo apt-get update -qq
    fi
    (cd "$download" && apt-get download -qq xscreensaver)
fi
rm -rf "$host.new"
mkdir -p "$host.new"
dpkg-deb -x "$download"/xscreensaver_*.deb "$host.new"
rm -rf "$host"
mv "$host.new" "$host"
