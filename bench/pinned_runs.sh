#!/bin/sh
# Runs for scripts/bench.sh on a few processors: it is started through taskset with a private X
# server (with-xvfb.sh) on the same processors, so that the server, the program and the tools
# share only what they are given, and appends each run's figures to files under WORK.
# Usage: pinned_runs.sh capture BUILD_DIR WORK LABEL ROUNDS
#          rounds of the program over one cycle after a cycle of warm-up, and of a default PNG
#          capture at 640 x 480 timed from its first frame file to its last and over its second
#          cycle alone, in turn first: WORK/LABEL.tamsel.fps, WORK/LABEL.capture.fps,
#          WORK/LABEL.capture-steady.fps
#        pinned_runs.sh saver BUILD_DIR WORK LABEL RUNS
#          the screen saver at --fps 60 on the root window, over five seconds after one of
#          warm-up: WORK/LABEL.fps and WORK/LABEL.cpu (processor time a frame, in ms)
set -eu

[ $# -eq 5 ] || { echo "usage: pinned_runs.sh capture|saver BUILD_DIR WORK LABEL COUNT" >&2; exit 2; }
mode=$1 build=$2 work=$3 label=$4 count=$5
counter=$(cd "$build/bench" && pwd)/tamsel_frame_counter.so
report=$work/$label.report
# A default capture is two cycles of the animation: 480 frames at 60 a second, 240 a cycle.
cycle_frames=240
log=$work/$label.log

fail() {
    echo "pinned_runs.sh: $*" >&2
    [ -s "$log" ] && tail -n 20 "$log" >&2
    exit 1
}

# As bench.sh counts: over WARM_UP_MS after the first frame, for SPAN_MS.
counted_over() {
    warm_up_ms=$1 span_ms=$2
    shift 2
    rm -f "$report"
    timeout 300 env LD_PRELOAD="$counter" TAMSEL_FRAMES_REPORT="$report" \
        TAMSEL_FRAMES_WARM_UP_MS="$warm_up_ms" TAMSEL_FRAMES_SPAN_MS="$span_ms" "$@" >"$log" 2>&1 ||
        fail "$* ended with status $?"
    [ "$(field complete)" = 1 ] || fail "$* left no complete count of frames"
}

field() {
    awk -v name="$1" '$1 == name { print $2 }' "$report" 2>/dev/null
}

time_tamsel() {
    counted_over 4000 4000 "$build/tamsel"
    field fps >>"$work/$label.tamsel.fps"
}

time_capture() {
    out=$work/$label.frames
    rm -rf "$out"
    timeout 300 "$build/tamsel-capture" --out "$out" --quiet >"$log" 2>&1 ||
        fail "tamsel-capture failed"
    # Its frame files in the order of their numbers, as they were written: the rate over the whole
    # run, and over its second cycle alone, as the program is timed after a cycle of warm-up.
    find "$out" -name 'frame-*.png' -printf '%f %T@\n' | sort | awk -v whole="$work/$label.capture.fps" \
        -v steady="$work/$label.capture-steady.fps" -v cycle="$cycle_frames" '
        { t[NR] = $2 }
        END {
            if (NR > 1) print (NR - 1) / (t[NR] - t[1]) >>whole
            if (NR >= 2 * cycle) print (cycle - 1) / (t[2 * cycle] - t[cycle + 1]) >>steady
        }'
    rm -rf "$out"
}

run=1
case $mode in
    capture)
        while [ $run -le "$count" ]; do
            if [ $((run % 2)) -eq 1 ]; then
                time_tamsel
                time_capture
            else
                time_capture
                time_tamsel
            fi
            run=$((run + 1))
        done
        ;;
    saver)
        while [ $run -le "$count" ]; do
            counted_over 1000 5000 "$build/tamsel-saver" --root --fps 60
            field fps >>"$work/$label.fps"
            field cpu_ms_per_frame >>"$work/$label.cpu"
            run=$((run + 1))
        done
        ;;
    *) fail "no mode $mode" ;;
esac
