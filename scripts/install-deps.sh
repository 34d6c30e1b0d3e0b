#!/bin/sh
# Installs the Debian packages that a goal needs and that are missing: as root with apt-get, else
# through sudo; without either it stops and prints the command to run.
# Usage: install-deps.sh [--list] build|run|test|bench|web|pictures|deb|deb-check
# With --list it prints the packages that the goal needs, one a line, and installs nothing.
set -eu

list=no
if [ "${1:-}" = --list ]; then
    list=yes
    shift
fi
goal=${1:-run}
packages="cmake make g++ pkg-config freeglut3-dev libglu1-mesa-dev libgl1-mesa-dri libx11-dev libpng-dev zlib1g-dev libavcodec-dev libavformat-dev libavfilter-dev libavutil-dev libswscale-dev libwayland-dev libegl-dev libxkbcommon-dev wayland-protocols librust-wayland-protocols-dev plasma-wayland-protocols libdecor-0-dev libsystemd-dev"
case "$goal" in
    build) ;;
    # With a display the window opens there; without one make run plays on a private virtual X
    # server, finds the window and presses its key from outside. libdecor draws the title bar of
    # the Wayland window through its plugin.
    run) [ -n "${DISPLAY:-}" ] || packages="$packages xvfb xdotool x11-utils"
         packages="$packages libdecor-0-plugin-1-cairo" ;;
    test) packages="$packages libgtest-dev libgmock-dev xvfb xdotool x11-utils x11-xkb-utils libx11-dev libxtst-dev valgrind appstream desktop-file-utils ffmpeg libdecor-0-plugin-1-cairo" ;;
    # The browser page: Debian's Emscripten, which brings its compiler, Binaryen and Node.
    web) packages="$packages emscripten" ;;
    # The pictures of docs/: the capture tool, on a private virtual X server without a display,
    # and the browser page in headless Chromium.
    pictures) packages="$packages xvfb emscripten chromium chromium-driver python3-selenium" ;;
    # The Wayland saver's rows run under headless sway, with a window of the tests' own over it,
    # and on battery with UPower mocked on a bus of their own.
    bench) packages="$packages libbenchmark-dev libx11-dev libxext-dev xvfb mesa-utils apitrace ffmpeg xdotool time sway libwayland-dev wayland-protocols librust-wayland-protocols-dev libxkbcommon-dev dbus-daemon python3-dbusmock" ;;
    # The package's own Build-Depends come from debian/control, below.
    deb) packages="$packages dpkg-dev debhelper git" ;;
    deb-check) packages="$packages dpkg-dev debhelper git lintian blhc devscripts autopkgtest" ;;
    *)
        echo "install-deps.sh: unknown goal '$goal' (build, run, test, bench, web, pictures, deb or deb-check)" >&2
        exit 2
        ;;
esac
# The screen saver's tests: the libraries of the xscreensaver daemon and of its GTK settings
# dialog, which make test unpacks from its package rather than installing it
# (scripts/fetch-xscreensaver.sh); the mount namespace in which the dialog reads the saver's
# settings (util-linux, mount); and the validators of the saver's desktop entry and settings file.
if [ "$goal" = test ]; then
    packages="$packages libxext6 libxft2 libxi6 libxinerama1 libxrandr2 libxt6 libxxf86vm1"
    packages="$packages libgtk-3-0 libatk1.0-0 libglib2.0-0 libxml2 util-linux mount"
    packages="$packages desktop-file-utils libxml2-utils"
    # The Wayland tests: the compositors they start (headless sway with XWayland, and weston),
    # swayidle, the screenshot and key tools, and what the test clients are built from (the wlroots
    # protocols' descriptions come only with the Rust package of the Wayland protocols).
    packages="$packages sway swayidle grim wtype weston xwayland libwayland-dev wayland-protocols"
    packages="$packages librust-wayland-protocols-dev libxkbcommon-dev nlohmann-json3-dev"
    # GNOME's compositor, headless on a session bus of the test's own, for --idle there, with a
    # stand-in for its session manager; the saver on battery, with UPower and
    # power-profiles-daemon mocked on a private bus.
    packages="$packages mutter dbus-daemon python3-dbusmock"
fi

# The browser page's tests and bench: Emscripten builds the page, and headless Chromium, driven by
# chromedriver from the system's Python, plays it; the tests play it in Firefox ESR as well.
case "$goal" in
    test | bench) packages="$packages emscripten chromium chromium-driver python3-selenium" ;;
esac
[ "$goal" != test ] || packages="$packages firefox-esr"

if [ "$list" = yes ]; then
    printf '%s\n' $packages
    exit 0
fi

missing=""
for package in $packages; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    case "$status" in
        *" installed") ;;
        *) missing="$missing $package" ;;
    esac
done

# Installs as root with apt-get, directly or through sudo, waiting for another apt or dpkg that
# holds the lock; where it cannot, stops and prints the command to run.
# Usage: apt_install install PACKAGE... | apt_install build-dep ./
apt_install() {
    if [ "$(id -u)" -eq 0 ]; then
        as_root=""
    elif command -v sudo >/dev/null 2>&1; then
        as_root=sudo
    else
        as_root=none
    fi
    if [ "$as_root" != none ] &&
        $as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 update -qq &&
        $as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 \
            "$@" -y -qq --no-install-recommends; then
        return 0
    fi
    echo "These packages are missing. Install them, then run make again:" >&2
    echo "    sudo apt-get $*" >&2
    exit 1
}

if [ -n "$missing" ]; then
    echo "Installing missing packages:$missing"
    apt_install install $missing
fi

# The package's Build-Depends, read from debian/control so that no second list is kept here.
case "$goal" in
    deb | deb-check)
        cd "$(dirname "$0")/.."
        if ! dpkg-checkbuilddeps >/dev/null 2>&1; then
            echo "Installing the package's missing Build-Depends"
            apt_install build-dep ./
        fi
        ;;
esac
