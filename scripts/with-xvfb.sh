#!/bin/sh
# Runs a command on a private virtual X server of its own, and stops the server afterwards.
# Usage: with-xvfb.sh [-s WIDTHxHEIGHT] command [argument...]
set -eu

screen=1280x1024
if [ "${1:-}" = "-s" ]; then
    screen=$2
    shift 2
fi
[ $# -gt 0 ] || { echo "usage: with-xvfb.sh [-s WIDTHxHEIGHT] command [argument...]" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tamsel-xvfb.XXXXXX")
server=""
# Xvfb may miss a SIGTERM that comes just before it goes to sleep: the signal is sent again
# every 100 ms until the server has gone, and after 5 s the server is killed.
cleanup() {
    if [ -n "$server" ] && kill "$server" 2>/dev/null; then
        (
            ticks=0
            while sleep 0.1 && kill -0 "$server" 2>/dev/null; do
                ticks=$((ticks + 1))
                if [ $ticks -ge 50 ]; then kill -KILL "$server"; else kill "$server"; fi
            done 2>/dev/null
        ) >/dev/null 2>&1 &
        wait "$server" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The server picks a free display itself and writes its number once it accepts clients.
Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp -noreset 3>"$work/display" \
    >"$work/xvfb.log" 2>&1 &
server=$!
tries=0
while [ ! -s "$work/display" ]; do
    if ! kill -0 "$server" 2>/dev/null || [ $tries -ge 300 ]; then
        echo "with-xvfb.sh: the virtual X server did not start:" >&2
        cat "$work/xvfb.log" >&2
        exit 1
    fi
    tries=$((tries + 1))
    sleep 0.1
done
DISPLAY=:$(head -n 1 "$work/display")
export DISPLAY

status=0
"$@" || status=$?
exit $status
