#!/bin/sh
# Runs the program for a little over one cycle on the display that DISPLAY names (a private one
# from with-xvfb.sh), saves a screenshot of its window in each phase, ends it with a key press
# and checks that it exits with status 0.
# Usage: with-xvfb.sh headless-run.sh BUILD_DIR [OUT_DIR]
set -eu

build=${1:?usage: with-xvfb.sh headless-run.sh BUILD_DIR [OUT_DIR]}
out=${2:-out/headless}
program=$build/tamsel
shot=$build/tamsel-window-shot

fail() {
    echo "headless-run.sh: $*" >&2
    exit 1
}
now_ms() {
    date +%s%3N
}
# Sleeps until `$1` ms after the window appeared.
sleep_until() {
    left=$(($1 - ($(now_ms) - shown_ms)))
    [ "$left" -le 0 ] || sleep "$((left / 1000)).$(printf '%03d' $((left % 1000)))"
}

[ -x "$program" ] && [ -x "$shot" ] || fail "build the program first: $program and $shot are missing"
mkdir -p "$out"
rm -f "$out/1-grow.png" "$out/2-hold.png" "$out/3-ascend.png" "$out/4-shrink.png"

"$program" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT

window=""
tries=0
while [ -z "$window" ]; do
    kill -0 "$pid" 2>/dev/null || fail "the program ended before its window appeared"
    [ "$tries" -lt 200 ] || fail "no window titled Tamsel appeared within 10 s"
    window=$(xdotool search --onlyvisible --name '^Tamsel$' 2>/dev/null | head -n 1 || true)
    tries=$((tries + 1))
    [ -n "$window" ] || sleep 0.05
done
shown_ms=$(now_ms)
# No window manager places the window: put all of it on the screen, where X can read it.
xdotool windowmove "$window" 0 0

# Moments of each one-second phase, timed from the window's appearance: the middle of the first
# three, and early in Shrink, before the climbing core has lifted the camera far from the rings.
for moment in 500:1-grow 1500:2-hold 2500:3-ascend 3250:4-shrink; do
    sleep_until "${moment%%:*}"
    "$shot" "$window" "$out/${moment#*:}.png" || fail "no screenshot of the window"
done

# A little over one cycle, then a key: without a window manager the keyboard goes to the
# window under the pointer.
sleep_until 4300
xdotool mousemove --window "$window" 320 240
xdotool key space
tries=0
while kill -0 "$pid" 2>/dev/null; do
    [ "$tries" -lt 100 ] || fail "the program did not end within 10 s of the key press"
    tries=$((tries + 1))
    sleep 0.1
done
status=0
wait "$pid" || status=$?
trap - EXIT
[ "$status" -eq 0 ] || fail "the program exited with status $status"

echo "The program ran headless and exited with status 0. Screenshots of each phase:"
for name in 1-grow 2-hold 3-ascend 4-shrink; do
    echo "    $out/$name.png"
done
