#!/bin/sh
# Installs the Debian packages that a goal needs and that are missing: as root with apt-get, else
# through sudo; without either it stops and prints the command to run.
# Usage: install-deps.sh run|test|bench
set -eu

goal=${1:-run}
packages="cmake make g++ pkg-config freeglut3-dev libglu1-mesa-dev libgl1-mesa-dri libx11-dev libpng-dev zlib1g-dev"
case "$goal" in
    run) packages="$packages xvfb xdotool x11-utils" ;;
    test) packages="$packages libgtest-dev libgmock-dev xvfb xdotool x11-utils libx11-dev libxtst-dev valgrind" ;;
    bench) packages="$packages libbenchmark-dev libx11-dev libxext-dev xvfb mesa-utils apitrace" ;;
    *) echo "install-deps.sh: unknown goal '$goal' (run, test or bench)" >&2; exit 2 ;;
esac
# The screen saver's tests: the xscreensaver daemon (Debian's package depends on its basic display
# modes, which come along; no test runs them), and the validators of the saver's desktop entry and
# settings file.
if [ "$goal" = test ]; then
    packages="$packages xscreensaver desktop-file-utils libxml2-utils"
fi

missing=""
for package in $packages; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    case "$status" in
        *" installed") ;;
        *) missing="$missing $package" ;;
    esac
done
[ -z "$missing" ] && exit 0

echo "Installing missing packages:$missing"
install() {
    "$@" apt-get update -qq &&
        "$@" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
}
if [ "$(id -u)" -eq 0 ]; then
    install
elif command -v sudo >/dev/null 2>&1 && install sudo; then
    :
else
    echo "These packages are missing. Install them, then run make again:" >&2
    echo "    sudo apt-get install$missing" >&2
    exit 1
fi
