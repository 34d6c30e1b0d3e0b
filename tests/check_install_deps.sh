#!/bin/sh
# Checks what scripts/install-deps.sh asks each goal's machine for: make run on a desktop wants
# no virtual X server nor the tools that drive one from outside, make run without a display and
# the suite want them, and make build wants the compiler and every library that the build links.
# Usage: check_install_deps.sh SOURCE_DIR
set -eu

script=${1:?usage: check_install_deps.sh SOURCE_DIR}/scripts/install-deps.sh
headless="xvfb xdotool x11-utils"
building="cmake make g++ freeglut3-dev libglu1-mesa-dev libpng-dev libavcodec-dev libswscale-dev"

# DISPLAY ("-" for none) | goal | packages it must list | packages it must not list
cases="
:0|run|$building|$headless
-|run|$building $headless|
|run|$building $headless|
:0|build|$building|$headless
-|build|$building|$headless
:0|test|$building $headless libgtest-dev|
-|pictures|$building xvfb chromium chromium-driver|
"

echo "$cases" | while IFS='|' read -r display goal wanted unwanted; do
    [ -n "$goal" ] || continue
    if [ "$display" = - ]; then
        listed=$(env -u DISPLAY sh "$script" --list "$goal")
    else
        listed=$(env DISPLAY="$display" sh "$script" --list "$goal")
    fi
    for package in $wanted; do
        echo "$listed" | grep -qx "$package" ||
            { echo "goal $goal with DISPLAY '$display': $package is not asked for" >&2; exit 1; }
    done
    for package in $unwanted; do
        if echo "$listed" | grep -qx "$package"; then
            echo "goal $goal with DISPLAY '$display': $package is asked for, but not used" >&2
            exit 1
        fi
    done
done
# An unknown goal is refused, and nothing is listed for it.
if listed=$(sh "$script" --list no-such-goal 2>/dev/null) || [ -n "$listed" ]; then
    echo "an unknown goal was not refused" >&2
    exit 1
fi
echo "install-deps.sh: each goal asks for what it uses"
