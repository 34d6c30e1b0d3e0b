#!/bin/sh
# Measures the program and prints one table: the micro-benchmarks, then the whole program and its
# references in rounds on the X server of DISPLAY (make bench runs it under with-xvfb.sh), then
# the capture tool against the program, its videos, its memory and its stop on a signal. The
# table is left in BUILD_DIR/bench-table.md as well.
# Usage: bench.sh BUILD_DIR
# Settings: BENCH_ROUNDS (default 11) rounds of frame rates, BENCH_START_UPS (default 15) start-ups
# of each program, BENCH_CAPTURE_ROUNDS (default 5) rounds of the capture against the program.
# BENCH_SAVER_RUNS (default 5): paced runs of the screen saver, each with a run of the program.
# BENCH_WEB_ROUNDS (default 5): rounds of the browser page against the program.
# BENCH_PINNED_ROUNDS (default 5): rounds of the capture against the program on 2, 4 and 8
# processors, and runs of the saver on them at 1920x1080 and 3840x2160.
set -eu

[ $# -eq 1 ] || { echo "usage: bench.sh BUILD_DIR" >&2; exit 2; }
build=$1
rounds=${BENCH_ROUNDS:-11}
start_ups=${BENCH_START_UPS:-15}
[ -n "${DISPLAY:-}" ] || { echo "bench.sh: no DISPLAY; run it through with-xvfb.sh" >&2; exit 2; }
for count in "$rounds" "$start_ups"; do
    case "$count" in
        '' | *[!0-9]* | 0) echo "bench.sh: rounds and start-ups are counts from 1" >&2; exit 2 ;;
    esac
done
saver_runs=${BENCH_SAVER_RUNS:-5}
case "$saver_runs" in
    '' | *[!0-9]* | 0) echo "bench.sh: BENCH_SAVER_RUNS is a count from 1" >&2; exit 2 ;;
esac

tamsel=$build/tamsel
micro_bench=$build/bench/tamsel_micro_bench
floor=$build/bench/tamsel_floor
counter=$(cd "$build/bench" && pwd)/tamsel_frame_counter.so
stamp=$build/bench/tamsel_start_stamp
for file in "$tamsel" "$micro_bench" "$floor" "$counter" "$stamp"; do
    [ -e "$file" ] || { echo "bench.sh: no $file; build with -DTAMSEL_BENCH=ON" >&2; exit 2; }
done

# One cycle of the program is four phases of one second, each drawing differently; its frame rate
# is taken over one whole cycle after one cycle of warm-up. The references need no cycle: one
# second of warm-up, then two.
cycle_ms=4000
reference_warm_up_ms=1000
reference_span_ms=2000

work=$(mktemp -d "${TMPDIR:-/tmp}/tamsel-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
report=$work/report
log=$work/log

say() {
    echo "bench: $*" >&2
}

fail() {
    echo "bench.sh: $*" >&2
    [ -s "$log" ] && tail -n 20 "$log" >&2
    exit 1
}

# A script's background job starts with SIGINT and SIGQUIT ignored, and the tools keep a signal
# ignored that was ignored when they started, as nohup expects: jobs that the bench interrupts
# start with the default handling instead.
in_background() {
    env --default-signal=INT,QUIT "$@" >"$log" 2>&1 &
}

# wait_for_end PID: waits for the background job PID to end, killing it after 60 s as a failure;
# its status is left in `status`.
wait_for_end() {
    (sleep 60 && kill -KILL "$1") 2>/dev/null &
    watchdog=$!
    status=0
    wait "$1" 2>/dev/null || status=$?
    pkill -P $watchdog sleep 2>/dev/null || true
    wait $watchdog 2>/dev/null || true
    [ "$status" -ne 137 ] || fail "process $1 did not end within 60 s of its signal"
}

# Runs a command with the frame counter preloaded; the first arguments are the counter's settings
# as NAME=VALUE. The counter's report must say that the window of frames was closed.
counted() {
    rm -f "$report"
    timeout 300 env LD_PRELOAD="$counter" TAMSEL_FRAMES_REPORT="$report" "$@" >"$log" 2>&1 ||
        fail "$* ended with status $?"
    [ "$(field complete)" = 1 ] || fail "$* left no complete count of frames"
}

# A value of the counter's last report.
field() {
    awk -v name="$1" '$1 == name { print $2 }' "$report" 2>/dev/null
}

# counted_over WARM_UP_MS SPAN_MS command [argument...]: counted over a window in time. With both
# 0 the program ends at its second frame, which times its start-up.
counted_over() {
    warm_up_ms=$1 span_ms=$2
    shift 2
    counted TAMSEL_FRAMES_WARM_UP_MS="$warm_up_ms" TAMSEL_FRAMES_SPAN_MS="$span_ms" "$@"
}

# The median, least and greatest of the numbers in a file, one a line.
stats() {
    sort -g "$1" | awk '{ v[NR] = $1 }
        END {
            if (NR == 0) exit 1
            median = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
            print median, v[1], v[NR]
        }'
}

# Each line of the first file divided by the same line of the second.
ratios() {
    paste "$1" "$2" | awk '{ print $1 / $2 }'
}

# A table row from a file of figures: measure, figures with their unit and decimals, the ratios
# to the program's (a file, or - for none), the target column.
row() {
    measure=$1 figures=$2 unit=$3 decimals=$4 ratio_file=$5 target=$6
    ratio=""
    if [ "$ratio_file" != - ]; then
        ratio=$(stats "$ratio_file" | awk '{ printf "%.2f (%.2f–%.2f)", $1, $2, $3 }')
    fi
    stats "$figures" |
        awk -v m="$measure" -v u="$unit" -v d="$decimals" -v r="$ratio" -v t="$target" '{
            f = "%." d "f"
            printf "| %s | " f " %s | " f "–" f " | %s | %s |\n", m, $1, u, $2, $3, r, t }'
}

# A label with the median of per-run figures and their spread.
summary() {
    label=$1 file=$2 decimals=$3 unit=$4
    stats "$file" | awk -v l="$label" -v d="$decimals" -v u="$unit" '{
        f = "%." d "f"
        printf "%s: " f "%s (" f "–" f ")", l, $1, u, $2, $3 }'
}

# The same with the median against a bound (an operator <, <= or >=, and a number): met or missed.
verdict() {
    label=$1 file=$2 operator=$3 bound=$4 decimals=$5 unit=$6
    met=$(stats "$file" | awk -v op="$operator" -v b="$bound" '{
        print (op == "<" ? $1 < b : op == "<=" ? $1 <= b : $1 >= b) ? "met" : "missed" }')
    echo "$(summary "$label" "$file" "$decimals" "$unit"), $met"
}

machine=$(awk -F': *' '/^model name/ { print $2; exit }' /proc/cpuinfo)
cores=$(nproc)
glxinfo -B >"$work/glxinfo" 2>&1 || true
mesa=$(sed -n 's/^OpenGL version string: .*Mesa \([^ ]*\).*/\1/p' "$work/glxinfo" | head -n 1)
renderer=$(sed -n 's/^OpenGL renderer string: //p' "$work/glxinfo" | head -n 1)

# The program's own work, against the recording stand-in: each repetition gives one figure.
say "micro-benchmarks"
"$micro_bench" --benchmark_repetitions=9 --benchmark_format=csv >"$work/micro.csv" 2>"$log" ||
    fail "the micro-benchmarks failed"
for name in idle_call idle_call_stand_in_clock frame_issue start_up_lists; do
    awk -F, -v name="\"$name\"" '$1 == name { print $4 }' "$work/micro.csv" >"$work/$name"
done

# The program's command stream, traced over the same warm-up and span as the timed runs; the
# replay is timed over the frames of the span.
say "tracing the program's command stream"
counted_over $cycle_ms $cycle_ms apitrace trace --output "$work/tamsel.trace" "$tamsel"
skip=$(field warm_up_frames)

time_tamsel() {
    counted_over $cycle_ms $cycle_ms "$tamsel"
    field fps >>"$work/tamsel.fps"
    field peak_rss_kib >>"$work/tamsel.rss"
    threads=$(field rasteriser_threads)
}

time_replay() {
    counted TAMSEL_FRAMES_SKIP="$skip" glretrace --benchmark "$work/tamsel.trace"
    field fps >>"$work/replay.fps"
}

# time_reference NAME command [argument...]
time_reference() {
    name=$1
    shift
    counted_over $reference_warm_up_ms $reference_span_ms "$@"
    field fps >>"$work/$name.fps"
    field peak_rss_kib >>"$work/$name.rss"
}

# Rounds of the program and its references in turn; the program and its replay, the pair that a
# target compares, run side by side, first one and then the other first.
round=1
while [ $round -le "$rounds" ]; do
    say "round $round of $rounds"
    if [ $((round % 2)) -eq 1 ]; then
        time_tamsel
        time_replay
    else
        time_replay
        time_tamsel
    fi
    time_reference floor "$floor"
    time_reference triangle "$floor" --triangle
    time_reference glxgears glxgears -geometry 640x480
    round=$((round + 1))
done

# Start-up to the first frame, the program and the floors in turn.
say "start-ups"
run=1
while [ $run -le "$start_ups" ]; do
    counted_over 0 0 "$stamp" "$tamsel"
    field first_frame_ms >>"$work/tamsel.start"
    counted_over 0 0 "$stamp" "$floor"
    field first_frame_ms >>"$work/floor.start"
    counted_over 0 0 "$stamp" "$floor" --triangle
    field first_frame_ms >>"$work/triangle.start"
    run=$((run + 1))
done

# The screen saver paced at 60 frames a second in a window of its own, for ten seconds after one of
# warm-up; then, in the same turn, the program unthrottled over one cycle: frames a second, and the
# processor time a frame of each (all threads, the GL's rasteriser among them).
saver=$build/tamsel-saver
if [ -x "$saver" ]; then
    say "screen saver"
    run=1
    while [ $run -le "$saver_runs" ]; do
        counted_over 1000 10000 "$saver" --fps 60
        field fps >>"$work/saver.fps"
        field fps | awk '{ d = $1 - 60; print d < 0 ? -d : d }' >>"$work/saver.fps-off"
        field cpu_ms_per_frame >>"$work/saver.cpu"
        counted_over $cycle_ms $cycle_ms "$tamsel"
        field cpu_ms_per_frame >>"$work/tamsel.cpu"
        run=$((run + 1))
    done
    ratios "$work/saver.cpu" "$work/tamsel.cpu" >"$work/saver.cpu.ratio"

    # How soon each signal that a host sends ends it, from the signal to the end of the process,
    # two seconds into a run on the root window.
    for signal in TERM INT HUP; do
        for run in 1 2 3; do
            in_background "$saver" --root --fps 60
            pid=$!
            sleep 2
            kill -0 $pid 2>/dev/null || fail "$saver --root ended by itself"
            started=$(date +%s.%N)
            kill -"$signal" $pid
            wait_for_end $pid
            ended=$(date +%s.%N)
            # Ended by the signal itself, which the shell reports as 128 + its number.
            case $signal in TERM) by_signal=143 ;; INT) by_signal=130 ;; *) by_signal=129 ;; esac
            [ $status -eq $by_signal ] || fail "the saver ended with status $status on SIG$signal"
            awk -v s="$started" -v e="$ended" 'BEGIN { print (e - s) * 1000 }' >>"$work/saver-end.ms"
        done
    done
fi

# Runs on few processors go through taskset, each with a private X server on the same processors
# as the program: the first 2, 4 and 8 of those that the bench may use, where it may use as many.
with_xvfb=$(dirname "$0")/with-xvfb.sh
pinned_runs=$(dirname "$0")/../bench/pinned_runs.sh
pinned_rounds=${BENCH_PINNED_ROUNDS:-5}
case "$pinned_rounds" in
    '' | *[!0-9]* | 0) echo "bench.sh: BENCH_PINNED_ROUNDS is a count from 1" >&2; exit 2 ;;
esac
allowed_processors=$(awk '/^Cpus_allowed_list:/ {
        n = split($2, ranges, ",")
        for (i = 1; i <= n; i++) {
            if (split(ranges[i], ends, "-") == 1) ends[2] = ends[1]
            for (p = ends[1]; p <= ends[2]; p++) printf "%d ", p
        }
    }' /proc/self/status)
pinned_counts=""
for processors in 2 4 8; do
    [ "$processors" -le "$(echo $allowed_processors | wc -w)" ] &&
        pinned_counts="$pinned_counts$processors "
done

# The first N processors that the bench may use, as a list for taskset.
first_processors() {
    echo $allowed_processors | tr ' ' '\n' | head -n "$1" | paste -s -d ,
}

# The saver at large screens, on its root window at 60 frames a second, on 2, 4 and 8
# processors with its X server: its rasteriser threads follow the processors that it may use.
saver_sizes="1920x1080 3840x2160"
if [ -x "$saver" ]; then
    for size in $saver_sizes; do
        for processors in $pinned_counts; do
            say "screen saver at $size on $processors processors"
            taskset -c "$(first_processors "$processors")" "$with_xvfb" -s "$size" \
                "$pinned_runs" saver "$build" "$work" "saver-$size-$processors" "$pinned_rounds" ||
                fail "the saver at $size on $processors processors failed"
        done
    done
fi

# The saver's native Wayland host under a headless sway of the bench's own (as nobody when the
# bench runs as root, since sway refuses root), with one output of the size measured. sway's
# folder is under /tmp, which nobody can reach wherever TMPDIR points.
sway_pid=""
sway_dir=""
stop_sway() {
    if [ -n "$sway_pid" ]; then
        kill "$sway_pid" 2>/dev/null || true
        wait "$sway_pid" 2>/dev/null || true
    fi
    [ -z "$sway_dir" ] || rm -rf "$sway_dir"
    sway_pid="" sway_dir=""
    unset WAYLAND_DISPLAY XDG_RUNTIME_DIR SWAYSOCK
}

# A bus of the bench's own at the socket given, with UPower mocked on it saying that the machine
# runs on battery; DBUS_SYSTEM_BUS_ADDRESS names it to the saver.
bus_pid=""
upower_pid=""
start_power_bus() {
    dbus-daemon --session --nofork --address="unix:path=$1" >"$work/bus.log" 2>&1 &
    bus_pid=$!
    export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$1"
    tries=0
    until [ -S "$1" ]; do
        tries=$((tries + 1))
        [ $tries -le 300 ] || fail "the private bus did not start"
        sleep 0.1
    done
    /usr/bin/python3 -m dbusmock --system --template upower -p '{"OnBattery": true}' \
        >"$work/upower.log" 2>&1 &
    upower_pid=$!
    tries=0
    until dbus-send --system --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.UPower 2>/dev/null |
        grep -q 'boolean true'; do
        tries=$((tries + 1))
        [ $tries -le 300 ] || fail "the mocked UPower did not start"
        sleep 0.1
    done
}
stop_power_bus() {
    for pid in $upower_pid $bus_pid; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    bus_pid="" upower_pid=""
    unset DBUS_SYSTEM_BUS_ADDRESS
}
trap 'stop_power_bus; stop_sway; rm -rf "$work"' EXIT

# start_sway WIDTHxHEIGHT
start_sway() {
    sway_dir=$(mktemp -d /tmp/tamsel-bench-sway.XXXXXX)
    mkdir -m 0700 "$sway_dir/runtime"
    as_sway_user=""
    sway_uid=$(id -u)
    if [ "$sway_uid" -eq 0 ]; then
        chown nobody:nogroup "$sway_dir" "$sway_dir/runtime"
        chmod 0755 "$sway_dir"
        as_sway_user="setpriv --reuid nobody --regid nogroup --clear-groups"
        sway_uid=$(id -u nobody)
    fi
    printf 'output HEADLESS-1 resolution %s scale %s\nxwayland disable\nswaybg_command -\nswaynag_command -\n' \
        "$1" "${2:-1}" >"$sway_dir/sway.conf"
    chmod 0644 "$sway_dir/sway.conf"
    # shellcheck disable=SC2086
    $as_sway_user env -i PATH=/usr/bin:/bin HOME="$sway_dir" XDG_RUNTIME_DIR="$sway_dir/runtime" \
        WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
        sway -c "$sway_dir/sway.conf" >"$sway_dir/sway.log" 2>&1 &
    sway_pid=$!
    export XDG_RUNTIME_DIR="$sway_dir/runtime" WAYLAND_DISPLAY=wayland-1
    export SWAYSOCK="$XDG_RUNTIME_DIR/sway-ipc.$sway_uid.$sway_pid.sock"
    tries=0
    until [ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ] && swaymsg -t get_outputs >/dev/null 2>&1; do
        tries=$((tries + 1))
        if [ $tries -gt 300 ] || ! kill -0 "$sway_pid" 2>/dev/null; then
            tail -n 20 "$sway_dir/sway.log" >&2
            fail "headless sway did not start"
        fi
        sleep 0.1
    done
}

# The processor time of a process so far, in seconds (user and system, all threads).
cpu_seconds_of() {
    awk -v tick="$(getconf CLK_TCK)" '{ print ($14 + $15) / tick }' "/proc/$1/stat"
}

# processor_share PID WARM_UP SPAN: the share of one core that the process used over SPAN
# seconds after WARM_UP, in per cent.
processor_share() {
    sleep "$2"
    kill -0 "$1" 2>/dev/null || fail "the process ended by itself"
    before=$(cpu_seconds_of "$1")
    sleep "$3"
    kill -0 "$1" 2>/dev/null || fail "the process ended by itself"
    after=$(cpu_seconds_of "$1")
    awk -v b="$before" -v a="$after" -v s="$3" 'BEGIN { print (a - b) / s * 100 }'
}

# The processor time of all of a process's threads so far, in nanoseconds, from the scheduler's
# own count: /proc's ticks of 10 ms are too coarse for a process that sleeps for a minute.
cpu_ns_of() {
    cat /proc/"$1"/task/*/schedstat | awk '{ sum += $1 } END { printf "%.0f\n", sum }'
}

# idle_share PID WARM_UP SPAN: processor_share from the scheduler's count, in per cent of a core.
idle_share() {
    sleep "$2"
    kill -0 "$1" 2>/dev/null || fail "the process ended by itself"
    before=$(cpu_ns_of "$1")
    sleep "$3"
    kill -0 "$1" 2>/dev/null || fail "the process ended by itself"
    after=$(cpu_ns_of "$1")
    awk -v b="$before" -v a="$after" -v s="$3" 'BEGIN { printf "%.6f\n", (a - b) / 1e9 / s * 100 }'
}

# The milliseconds from the idle notification in a saver's WAYLAND_DEBUG log to the first frame
# that the compositor showed after it: the done event of the first frame callback asked for since.
# Fails while there is none yet.
idle_to_first_frame_ms() {
    awk '
        function stamp(field) { gsub(/[\[\]]/, "", field); return field + 0 }
        !idled && /(org_kde_kwin_idle_timeout|ext_idle_notification_v1)@[0-9]+\.idle(d)?\(\)/ {
            idled = stamp($1)
        }
        idled && / -> wl_surface@[0-9]+\.frame\(new id wl_callback@/ {
            match($0, /wl_callback@[0-9]+/)
            asked[substr($0, RSTART, RLENGTH)] = 1
        }
        idled && /wl_callback@[0-9]+\.done\(/ && !/ -> / {
            match($0, /wl_callback@[0-9]+/)
            if (substr($0, RSTART, RLENGTH) in asked) {
                printf "%.1f\n", stamp($1) - idled
                found = 1
                exit
            }
        }
        END { exit found ? 0 : 1 }' "$1"
}

# The cover at --fps 60 on the output, against the X11 saver at --fps 60 on the root window of
# a private X server of the same size; then the wallpaper at its own pace, for half a minute,
# shown on a 1920 x 1080 output and hidden under a full-screen window; then on an output of
# 1920 x 1080 logical at scale 2 (3840 x 2160 pixels), at every pixel and capped at 1920 x 1080.
solid_window=""
for candidate in "$build/bench/tamsel-test-window" "$build/tests/tamsel-test-window"; do
    [ -x "$candidate" ] && solid_window=$candidate && break
done
wayland_sizes="640x480 1920x1080"
if [ -x "$saver" ] && command -v sway >/dev/null && "$saver" --help 2>&1 | grep -q -- --cover; then
    for size in $wayland_sizes; do
        run=1
        while [ $run -le "$saver_runs" ]; do
            say "the Wayland saver against the X11 saver at $size, run $run of $saver_runs"
            start_sway "$size"
            # The compositor's share: sway's processor time over the whole run, a frame.
            sway_before=$(cpu_seconds_of "$sway_pid")
            counted_over 1000 10000 "$saver" --cover --fps 60
            awk -v b="$sway_before" -v a="$(cpu_seconds_of "$sway_pid")" \
                -v n="$(field total_frames)" 'BEGIN { print (a - b) * 1000 / n }' \
                >>"$work/sway-$size.cpu"
            field fps >>"$work/wayland-$size.fps"
            field fps | awk '{ d = $1 - 60; print d < 0 ? -d : d }' >>"$work/wayland-$size.fps-off"
            field cpu_ms_per_frame >>"$work/wayland-$size.cpu"
            stop_sway
            counted_over 1000 10000 env -u WAYLAND_DISPLAY "$with_xvfb" -s "$size" \
                "$saver" --root --fps 60
            field cpu_ms_per_frame >>"$work/x11-saver-$size.cpu"
            run=$((run + 1))
        done
        ratios "$work/wayland-$size.cpu" "$work/x11-saver-$size.cpu" >"$work/wayland-$size.cpu.ratio"
    done

    # "yes": under a full-screen window; "tiled": under a window that sway tiles over the whole
    # output, title bar and all.
    hidden_cases=no
    [ -z "$solid_window" ] || hidden_cases="no yes tiled"
    for hidden in $hidden_cases; do
        run=1
        while [ $run -le 3 ]; do
            say "the wallpaper, hidden: $hidden, run $run of 3"
            start_sway 1920x1080
            window_pid=""
            if [ "$hidden" != no ]; then
                window_size=""
                if [ "$hidden" = yes ]; then
                    "$solid_window" --colour 204060 --fullscreen >"$work/window.out" 2>&1 &
                    window_size=" 1920 1080"
                else
                    "$solid_window" --colour 204060 >"$work/window.out" 2>&1 &
                fi
                window_pid=$!
                tries=0
                until grep -q "^shown$window_size" "$work/window.out"; do
                    tries=$((tries + 1))
                    [ $tries -le 300 ] || fail "the window over the wallpaper did not show"
                    sleep 0.1
                done
            fi
            "$saver" --wallpaper >"$log" 2>&1 &
            wallpaper_pid=$!
            processor_share $wallpaper_pid 5 30 >>"$work/wallpaper-hidden-$hidden.cpu"
            kill -TERM $wallpaper_pid
            wait $wallpaper_pid 2>/dev/null || true
            [ -z "$window_pid" ] || kill "$window_pid"
            stop_sway
            run=$((run + 1))
        done
    done

    # The wallpaper on battery: UPower played by python3-dbusmock, OnBattery true, on a bus of
    # the bench's own that the saver takes for the system bus. It holds within a cycle of four
    # seconds; after ten, its share of a core over a minute, from the scheduler's count.
    if command -v dbus-daemon >/dev/null && command -v dbus-send >/dev/null &&
        /usr/bin/python3 -c 'import dbusmock' 2>/dev/null; then
        run=1
        while [ $run -le 3 ]; do
            say "the wallpaper on battery, run $run of 3"
            start_sway 1920x1080
            start_power_bus "$sway_dir/system_bus_socket"
            "$saver" --wallpaper >"$log" 2>&1 &
            wallpaper_pid=$!
            idle_share $wallpaper_pid 10 60 >>"$work/wallpaper-battery.cpu"
            kill -TERM $wallpaper_pid
            wait $wallpaper_pid 2>/dev/null || true
            stop_power_bus
            stop_sway
            run=$((run + 1))
        done
    fi

    if "$saver" --help 2>&1 | grep -q -- --max-pixels; then
        for cap in none 1920x1080; do
            run=1
            while [ $run -le 3 ]; do
                say "the wallpaper at scale 2, cap: $cap, run $run of 3"
                start_sway 3840x2160 2
                if [ "$cap" = none ]; then
                    "$saver" --wallpaper >"$log" 2>&1 &
                else
                    "$saver" --wallpaper --max-pixels "$cap" >"$log" 2>&1 &
                fi
                wallpaper_pid=$!
                processor_share $wallpaper_pid 5 30 >>"$work/wallpaper-scale-2-cap-$cap.cpu"
                kill -TERM $wallpaper_pid
                wait $wallpaper_pid 2>/dev/null || true
                stop_sway
                run=$((run + 1))
            done
        done
    fi
fi

# The saver as its own idle watcher at 1920 x 1080: its processor time while it waits, over a
# minute after five seconds, and the time from the idle notification to the cover's first frame
# on the screen, from a fresh start with --idle 1 each run.
idle_runs=3
if [ -x "$saver" ] && command -v sway >/dev/null && "$saver" --help 2>&1 | grep -q -- --idle; then
    run=1
    while [ $run -le $idle_runs ]; do
        say "the saver waiting with --idle, run $run of $idle_runs"
        start_sway 1920x1080
        "$saver" --idle 3600 >"$log" 2>&1 &
        idle_pid=$!
        idle_share $idle_pid 5 60 >>"$work/idle-waiting.cpu"
        kill -TERM $idle_pid
        wait $idle_pid 2>/dev/null || true
        WAYLAND_DEBUG=client "$saver" --idle 1 >"$work/idle.log" 2>&1 &
        idle_pid=$!
        tries=0
        until idle_to_first_frame_ms "$work/idle.log" >>"$work/idle-first-frame.ms"; do
            tries=$((tries + 1))
            if [ $tries -gt 300 ]; then
                # A run with no cover in 30 s is counted and its log kept for a look; the rest of
                # the bench still runs.
                cp "$work/idle.log" "$build/idle-missed-run-$run.log"
                say "no cover within 30 s of the start; its log is $build/idle-missed-run-$run.log"
                echo "$run" >>"$work/idle-missed"
                break
            fi
            sleep 0.1
        done
        kill -TERM $idle_pid
        wait $idle_pid 2>/dev/null || true
        stop_sway
        run=$((run + 1))
    done
fi

# The capture tool. Its frames a second against the program's, side by side in rounds at two
# window sizes: a default capture (two cycles at 60 frames a second, every frame a PNG, with the
# contact sheet and the preview) timed from its first frame file to its last, the program over
# one cycle after a cycle of warm-up. The program opens its window at 640 x 480 and takes no size
# from its command line, so for 1920 x 1080 its window is resized once it shows.
capture=$build/tamsel-capture
capture_rounds=${BENCH_CAPTURE_ROUNDS:-5}
capture_sizes="640x480 1920x1080"

# frames a second of a capture's PNG frames, from the first file written to the last
png_rate() {
    find "$1" -name 'frame-*.png' -printf '%T@\n' | sort -g |
        awk '{ t[NR] = $1 } END { if (NR > 1) print (NR - 1) / (t[NR] - t[1]) }'
}

time_capture_at() {
    size=$1
    out=$work/capture-$size
    rm -rf "$out"
    started=$(date +%s.%N)
    timeout 300 "$capture" --out "$out" --size "$size" --quiet >"$log" 2>&1 ||
        fail "$capture --size $size failed"
    ended=$(date +%s.%N)
    png_rate "$out" >>"$work/capture-$size.fps"
    # The end of the run: from the last file written (the contact sheet) to the exit, the X
    # server stopped and every file synced to the disk and moved into place.
    find "$out" -type f -printf '%T@\n' | sort -g | tail -n 1 |
        awk -v s="$started" -v e="$ended" -v tail="$work/capture-$size.end-ms" '{
            print (e - $1) * 1000 >> tail
            print 100 * (e - $1) / (e - s) }' >>"$work/capture-$size.end-share"
    rm -rf "$out"
}

time_tamsel_at() {
    size=$1
    if [ "$size" != 640x480 ]; then
        (xdotool search --sync --name '^Tamsel$' windowsize --sync "${size%x*}" "${size#*x}" \
            >/dev/null 2>&1 &)
    fi
    counted_over $cycle_ms $cycle_ms "$tamsel"
    field fps >>"$work/tamsel-$size.fps"
}

if [ -x "$capture" ]; then
    for size in $capture_sizes; do
        round=1
        while [ $round -le "$capture_rounds" ]; do
            say "capture against the program at $size, round $round of $capture_rounds"
            if [ $((round % 2)) -eq 1 ]; then
                time_tamsel_at "$size"
                time_capture_at "$size"
            else
                time_capture_at "$size"
                time_tamsel_at "$size"
            fi
            round=$((round + 1))
        done
        ratios "$work/capture-$size.fps" "$work/tamsel-$size.fps" >"$work/capture-$size.ratio"
    done

    # Video: each format of a default capture at 640 x 480, as frames a second of the whole run
    # (start-up included; a GIF takes two passes) and the file's size; the MP4's PSNR against
    # the PNG frames of the same run.
    for format in mp4 webm gif; do
        say "capture to $format"
        out=$work/video-frames
        rm -rf "$out"
        clip=$work/clip.$format
        started=$(date +%s.%N)
        timeout 600 "$capture" --video "$clip" --quiet >"$log" 2>&1 || fail "$capture --video $clip failed"
        ended=$(date +%s.%N)
        awk -v s="$started" -v e="$ended" 'BEGIN { print 480 / (e - s) }' >"$work/video-$format.fps"
        stat -c %s "$clip" | awk '{ print $1 / 1048576 }' >"$work/video-$format.mib"
        rm -f "$clip"
    done
    "$capture" --out "$work/video-frames" --video "$work/clip.mp4" --quiet >"$log" 2>&1 ||
        fail "$capture --video clip.mp4 --out failed"
    ffmpeg -nostats -i "$work/clip.mp4" -framerate 60 -i "$work/video-frames/frame-%05d.png" \
        -lavfi "[0:v]format=rgb24[a];[1:v]format=rgb24[b];[a][b]psnr" -f null - 2>"$log" ||
        fail "ffmpeg could not compare the MP4 with its frames"
    sed -n 's/.*PSNR .* average:\([0-9.]*\).*/\1/p' "$log" | tail -n 1 >"$work/video-mp4.psnr"
    # The frame files alone, in bytes: the folder also holds the preview and the contact sheet.
    cat "$work/video-frames"/frame-*.png | wc -c | awk '{ print $1 / 1048576 }' >"$work/video-frames.mib"
    rm -rf "$work/video-frames" "$work/clip.mp4"

    # Memory: the peak resident set of a capture of 10 000 frames against one of 100.
    for frames in 100 10000; do
        say "capture of $frames frames, peak memory"
        rm -rf "$work/memory"
        /usr/bin/time -f %M -o "$work/memory-$frames.kib" \
            "$capture" --out "$work/memory" --frames $frames --quiet >"$log" 2>&1 ||
            fail "$capture --frames $frames failed"
        awk '{ print $1 / 1024 }' "$work/memory-$frames.kib" >"$work/memory-$frames.mib"
    done
    rm -rf "$work/memory"
    paste "$work/memory-10000.kib" "$work/memory-100.kib" | awk '{ print ($1 - $2) / 1024 }' \
        >"$work/memory-growth.mib"

    # Memory at the largest frames, 64 MiB each: what the capture holds of them is bounded by
    # bytes, not by a count of frames. Two runs of 60 frames each, pictures and each video.
    for output in png mp4 webm gif; do
        for run in 1 2; do
            say "capture of 60 frames at 4096x4096 to $output, peak memory, run $run of 2"
            rm -rf "$work/memory-large"
            mkdir -p "$work/memory-large"
            option=--out target=$work/memory-large/frames
            if [ $output != png ]; then
                option=--video target=$work/memory-large/clip.$output
            fi
            /usr/bin/time -f %M -o "$work/memory-large.kib" \
                "$capture" $option "$target" --size 4096x4096 --frames 60 --quiet >"$log" 2>&1 ||
                fail "$capture $option $target --size 4096x4096 failed"
            awk '{ print $1 / 1024 }' "$work/memory-large.kib" >>"$work/memory-4096-$output.mib"
        done
    done
    rm -rf "$work/memory-large" "$work/memory-large.kib"

    # On few processors, as under taskset, a container's cpuset or a CI runner: a private X
    # server, the program and the capture pinned together to the first 2, 4 and 8 processors
    # that the bench may use, in rounds of the program against a default PNG capture.
    for processors in $pinned_counts; do
        say "capture against the program on $processors processors"
        taskset -c "$(first_processors "$processors")" "$with_xvfb" \
            "$pinned_runs" capture "$build" "$work" "pinned-$processors" "$pinned_rounds" ||
            fail "the capture on $processors processors failed"
        ratios "$work/pinned-$processors.capture.fps" "$work/pinned-$processors.tamsel.fps" \
            >"$work/pinned-$processors.ratio"
        ratios "$work/pinned-$processors.capture-steady.fps" "$work/pinned-$processors.tamsel.fps" \
            >"$work/pinned-$processors.steady-ratio"
    done

    # A signal mid-capture: from SIGINT to the end of the process, everything removed.
    for run in 1 2 3; do
        rm -rf "$work/interrupted"
        in_background "$capture" --out "$work/interrupted" --frames 100000 --quiet
        pid=$!
        # Frames go into a hidden folder until the capture has finished.
        until ls "$work"/interrupted/.tamsel-capture.*/frame-00100.png >/dev/null 2>&1; do
            kill -0 $pid 2>/dev/null || fail "$capture ended before its 100th frame"
            sleep 0.01
        done
        started=$(date +%s.%N)
        kill -INT $pid
        wait_for_end $pid
        ended=$(date +%s.%N)
        [ $status -eq 130 ] || fail "an interrupted capture ended with status $status"
        [ ! -e "$work/interrupted" ] || fail "an interrupted capture left files behind"
        awk -v s="$started" -v e="$ended" 'BEGIN { print (e - s) * 1000 }' >>"$work/interrupt.ms"
    done
fi

# The browser page (built where the build has it) in headless Chromium on this X server: its own
# bench mode at 640 x 480 over its first two cycles against the program over its first two, from
# its first frame, side by side in rounds, in turn first, drawing through Mesa's llvmpipe as the
# program does, and through Chromium's default SwiftShader (the first cycle's camera looks from
# high above and the second's comes close, so both must cover the same span); paced
# at 60 steps a second; the first frame after navigation in a browser that has loaded it once;
# and what it weighs compressed with gzip, the page with its script and WebAssembly as a server
# sends them, and the single file.
web=$build/web
web_bench=$(dirname "$0")/../bench/web_bench.py
web_rounds=${BENCH_WEB_ROUNDS:-5}
web_seconds=8
case "$web_rounds" in
    '' | *[!0-9]* | 0) echo "bench.sh: BENCH_WEB_ROUNDS is a count from 1" >&2; exit 2 ;;
esac

time_page() {
    rasteriser=$1
    timeout 300 /usr/bin/python3 "$web_bench" "$web" fps $web_seconds "$rasteriser" \
        >>"$work/web-$rasteriser.fps" 2>"$log" || fail "the page's bench mode failed ($rasteriser)"
}

time_tamsel_beside_page() {
    counted_over 0 $((web_seconds * 1000)) "$tamsel"
    field fps >>"$work/tamsel-web.fps"
}

gzipped_kb() {
    for file in "$@"; do gzip -9 -c "$file"; done | wc -c | awk '{ print $1 / 1000 }'
}

if [ -s "$web/tamsel.html" ]; then
    round=1
    while [ $round -le "$web_rounds" ]; do
        say "the page against the program, round $round of $web_rounds"
        if [ $((round % 2)) -eq 1 ]; then
            time_tamsel_beside_page
            time_page llvmpipe
        else
            time_page llvmpipe
            time_tamsel_beside_page
        fi
        time_page swiftshader
        round=$((round + 1))
    done
    for rasteriser in llvmpipe swiftshader; do
        ratios "$work/web-$rasteriser.fps" "$work/tamsel-web.fps" >"$work/web-$rasteriser.ratio"
    done
    say "the page paced at 60 steps a second"
    for run in 1 2 3; do
        timeout 300 /usr/bin/python3 "$web_bench" "$web" paced 10 >>"$work/web-paced.fps" \
            2>"$log" || fail "the paced page failed"
    done
    awk '{ d = $1 - 60; print d < 0 ? -d : d }' "$work/web-paced.fps" >"$work/web-paced.fps-off"
    say "the page's first frames"
    for how in served from-disk; do
        timeout 300 /usr/bin/python3 "$web_bench" "$web" first-frame 15 $how \
            >"$work/web-first-$how.ms" 2>"$log" || fail "the page's first frames failed ($how)"
    done
    gzipped_kb "$web/index.html" "$web/tamsel.js" "$web/tamsel.wasm" >"$work/web-served.kb"
    gzipped_kb "$web/tamsel.html" >"$work/web-single.kb"
fi

# Ratios to the program's figures, run by run; and the targets' own quantities.
for reference in replay floor triangle glxgears; do
    ratios "$work/$reference.fps" "$work/tamsel.fps" >"$work/$reference.ratio"
done
ratios "$work/tamsel.fps" "$work/replay.fps" >"$work/tamsel-over-replay"
for reference in floor triangle; do
    ratios "$work/$reference.start" "$work/tamsel.start" >"$work/$reference.start.ratio"
done
ratios "$work/tamsel.start" "$work/floor.start" >"$work/tamsel-over-floor.start"
for name in tamsel floor triangle glxgears; do
    awk '{ print $1 / 1024 }' "$work/$name.rss" >"$work/$name.rss-mib"
done
for reference in floor triangle; do
    paste "$work/tamsel.rss" "$work/$reference.rss" | awk '{ print ($1 - $2) / 1024 }' \
        >"$work/tamsel-above-$reference.rss"
done

table=$build/bench-table.md
{
    echo "- Machine: $machine, $cores cores; the GL rasterises on $threads threads."
    echo "- GL: Mesa $mesa, $renderer, on Xvfb; every window 640 × 480."
    echo "- Runs: $rounds rounds of frame rates, $start_ups start-ups of each program," \
        "9 repetitions of each micro-benchmark."
    echo
    echo "| Measure | Median | Spread | Ratio to Tamsel | Target |"
    echo "|---|---|---|---|---|"
    row "\`on_idle\`, one call" "$work/idle_call" ns 1 - \
        "$(verdict "under 100 ns" "$work/idle_call" "<" 100 1 " ns")"
    row "\`on_idle\`, one call on a stand-in clock" "$work/idle_call_stand_in_clock" ns 1 - ""
    row "\`on_display\`, one frame's commands" "$work/frame_issue" ns 0 - \
        "$(verdict "under 2000 ns" "$work/frame_issue" "<" 2000 0 " ns")"
    row "start-up with its six lists" "$work/start_up_lists" µs 0 - ""
    row "Tamsel, frames a second" "$work/tamsel.fps" fps 0 - \
        "$(verdict "Tamsel ÷ replay at least 0.95" "$work/tamsel-over-replay" ">=" 0.95 2 "")"
    row "replay of its command stream" "$work/replay.fps" fps 0 "$work/replay.ratio" ""
    row "floor: clear and swap" "$work/floor.fps" fps 0 "$work/floor.ratio" ""
    row "floor with one blended triangle" "$work/triangle.fps" fps 0 "$work/triangle.ratio" ""
    row "glxgears, 640 × 480" "$work/glxgears.fps" fps 0 "$work/glxgears.ratio" ""
    row "Tamsel, start-up to first frame" "$work/tamsel.start" ms 1 - \
        "$(verdict "Tamsel ÷ floor at most 1.2" "$work/tamsel-over-floor.start" "<=" 1.2 2 "")"
    row "floor, start-up to first frame" "$work/floor.start" ms 1 "$work/floor.start.ratio" ""
    row "floor with one triangle, start-up to first frame" "$work/triangle.start" ms 1 \
        "$work/triangle.start.ratio" ""
    row "Tamsel, peak resident memory" "$work/tamsel.rss-mib" MiB 1 - \
        "$(verdict "above the floor by at most 4 MiB" "$work/tamsel-above-floor.rss" "<=" 4 1 \
            " MiB")"
    row "floor, peak resident memory" "$work/floor.rss-mib" MiB 1 - ""
    row "floor with one triangle, peak resident memory" "$work/triangle.rss-mib" MiB 1 - \
        "$(summary "Tamsel above it" "$work/tamsel-above-triangle.rss" 1 " MiB")"
    row "glxgears, peak resident memory" "$work/glxgears.rss-mib" MiB 1 - ""
    if [ -s "$work/saver.fps" ]; then
        row "saver at \`--fps 60\`, frames a second" "$work/saver.fps" fps 2 - \
            "$(verdict "off 60 by at most 1" "$work/saver.fps-off" "<=" 1 2 " fps")"
        row "saver at \`--fps 60\`, processor time a frame" "$work/saver.cpu" ms 3 \
            "$work/saver.cpu.ratio" \
            "$(verdict "saver ÷ Tamsel at most 1.2" "$work/saver.cpu.ratio" "<=" 1.2 2 "")"
        row "Tamsel unthrottled, processor time a frame" "$work/tamsel.cpu" ms 3 - ""
        row "saver, SIGTERM, SIGINT or SIGHUP to exit" "$work/saver-end.ms" ms 0 - \
            "$(verdict "under 500 ms" "$work/saver-end.ms" "<" 500 0 " ms")"
        for size in $saver_sizes; do
            for processors in $pinned_counts; do
                row "saver on the root window at $size, $processors processors (taskset)" \
                    "$work/saver-$size-$processors.fps" fps 1 - \
                    "$(summary "processor time a frame" "$work/saver-$size-$processors.cpu" 2 \
                        " ms")"
            done
        done
    else
        echo "| saver at \`--fps 60\` | n/a (no screen saver) | | | |"
    fi
    if [ -s "$work/wayland-640x480.fps" ]; then
        for size in $wayland_sizes; do
            row "Wayland saver, \`--cover --fps 60\` at $size on sway, frames a second" \
                "$work/wayland-$size.fps" fps 2 - \
                "$(verdict "off 60 by at most 1" "$work/wayland-$size.fps-off" "<=" 1 2 " fps")"
            row "Wayland saver at $size, processor time a frame" "$work/wayland-$size.cpu" ms 3 \
                - "$(verdict "÷ X11 saver at most 1.1" "$work/wayland-$size.cpu.ratio" "<=" 1.1 2 "")"
            row "X11 saver, \`--root --fps 60\` at $size, processor time a frame" \
                "$work/x11-saver-$size.cpu" ms 3 - ""
            row "sway showing the Wayland saver at $size, processor time a frame" \
                "$work/sway-$size.cpu" ms 3 - ""
        done
        row "Wayland wallpaper at its own pace, 1920 × 1080, share of a core" \
            "$work/wallpaper-hidden-no.cpu" % 1 - ""
        if [ -s "$work/wallpaper-hidden-yes.cpu" ]; then
            row "the same wallpaper under a full-screen window, share of a core" \
                "$work/wallpaper-hidden-yes.cpu" % 1 - ""
            row "the same wallpaper under a tiled window over the whole output, share of a core" \
                "$work/wallpaper-hidden-tiled.cpu" % 1 - ""
        fi
        if [ -s "$work/wallpaper-battery.cpu" ]; then
            row "the same wallpaper on battery (UPower mocked), held, share of a core over 60 s" \
                "$work/wallpaper-battery.cpu" % 4 - \
                "$(verdict "at most 0.00 %" "$work/wallpaper-battery.cpu" "<" 0.005 4 " %")"
        fi
        if [ -s "$work/wallpaper-scale-2-cap-none.cpu" ]; then
            row "Wayland wallpaper, 1920 × 1080 logical at scale 2 (3840 × 2160 pixels), share of a core" \
                "$work/wallpaper-scale-2-cap-none.cpu" % 1 - ""
            row "the same wallpaper, \`--max-pixels 1920x1080\`, share of a core" \
                "$work/wallpaper-scale-2-cap-1920x1080.cpu" % 1 - ""
        fi
    else
        echo "| Wayland saver | n/a (no sway, or a saver without its Wayland host) | | | |"
    fi
    if [ -s "$work/idle-waiting.cpu" ]; then
        row "\`--idle\` waiting at 1920 × 1080 on sway, share of a core over 60 s" \
            "$work/idle-waiting.cpu" % 4 - \
            "$(verdict "under 0.01 %" "$work/idle-waiting.cpu" "<" 0.01 4 " %")"
        if [ -s "$work/idle-first-frame.ms" ]; then
            row "\`--idle\`, idle notification to the cover's first frame shown, 1920 × 1080" \
                "$work/idle-first-frame.ms" ms 0 - \
                "$(verdict "at most 200 ms" "$work/idle-first-frame.ms" "<=" 200 0 " ms")"
        fi
        if [ -s "$work/idle-missed" ]; then
            echo "| \`--idle\`, runs with no cover within 30 s (logs in the build folder) | $(wc -l <"$work/idle-missed") of $idle_runs | | | missed |"
        fi
    fi
    if [ -x "$capture" ]; then
        for size in $capture_sizes; do
            row "capture, default PNG frames at $size" "$work/capture-$size.fps" fps 0 - \
                "$(verdict "capture ÷ Tamsel at least 1.0" "$work/capture-$size.ratio" ">=" 1.0 2 "")"
            row "Tamsel at $size, frames a second" "$work/tamsel-$size.fps" fps 0 - ""
        done
        row "capture at 640 × 480, its last file written to its exit (files synced and moved)" \
            "$work/capture-640x480.end-ms" ms 0 - \
            "$(summary "of the whole run" "$work/capture-640x480.end-share" 1 " %")"
        for format in mp4 webm gif; do
            row "capture to .$format, 480 frames at 640 × 480" "$work/video-$format.fps" fps 0 - \
                "$(summary "file" "$work/video-$format.mib" 2 " MiB")"
        done
        row "MP4 against its PNG frames, PSNR" "$work/video-mp4.psnr" dB 1 - \
            "$(summary "the 480 PNG frames" "$work/video-frames.mib" 1 " MiB")"
        row "capture of 100 frames, peak resident memory" "$work/memory-100.mib" MiB 1 - ""
        row "capture of 10 000 frames, peak resident memory" "$work/memory-10000.mib" MiB 1 - \
            "$(verdict "above 100 frames by at most 4 MiB" "$work/memory-growth.mib" "<=" 4 1 " MiB")"
        row "capture of 60 PNG frames at 4096x4096, peak resident memory" \
            "$work/memory-4096-png.mib" MiB 0 - \
            "$(verdict "at most 512 MiB" "$work/memory-4096-png.mib" "<=" 512 0 " MiB")"
        for format in mp4 webm gif; do
            row "capture of 60 frames at 4096x4096 to .$format, peak resident memory" \
                "$work/memory-4096-$format.mib" MiB 0 - \
                "$(verdict "at most 768 MiB" "$work/memory-4096-$format.mib" "<=" 768 0 " MiB")"
        done
        for processors in $pinned_counts; do
            case $processors in 2) goal=0.5 ;; 4) goal=0.75 ;; *) goal=1.0 ;; esac
            row "capture, default PNG frames at 640x480 on $processors processors (taskset), whole run" \
                "$work/pinned-$processors.capture.fps" fps 0 "$work/pinned-$processors.ratio" ""
            # The program is timed over its second cycle, after one of warm-up; so is the capture.
            row "the same, its second cycle" "$work/pinned-$processors.capture-steady.fps" fps 0 \
                "$work/pinned-$processors.steady-ratio" \
                "$(verdict "capture ÷ Tamsel at least $goal" "$work/pinned-$processors.steady-ratio" \
                    ">=" $goal 2 "")"
            row "Tamsel on the same $processors processors, frames a second" \
                "$work/pinned-$processors.tamsel.fps" fps 0 - ""
        done
        row "capture, SIGINT to exit" "$work/interrupt.ms" ms 0 - \
            "$(verdict "under 500 ms" "$work/interrupt.ms" "<" 500 0 " ms")"
    else
        echo "| capture tool | n/a (no capture tool) | | | |"
    fi
    if [ -s "$work/web-llvmpipe.fps" ]; then
        row "page, \`?bench=8\` at 640 × 480 through llvmpipe" "$work/web-llvmpipe.fps" fps 0 - \
            "$(verdict "page ÷ Tamsel at least 1.0" "$work/web-llvmpipe.ratio" ">=" 1.0 2 "")"
        row "page, \`?bench=8\` at 640 × 480 through SwiftShader" "$work/web-swiftshader.fps" fps 0 \
            - "$(summary "page ÷ Tamsel" "$work/web-swiftshader.ratio" 2 "")"
        row "Tamsel, its first two cycles, frames a second" "$work/tamsel-web.fps" fps 0 - ""
        row "page at \`?fps=60\`, steps a second" "$work/web-paced.fps" fps 2 - \
            "$(verdict "off 60 by at most 1" "$work/web-paced.fps-off" "<=" 1 2 " fps")"
        row "page served, navigation to first frame (warm)" "$work/web-first-served.ms" ms 0 - \
            "$(verdict "under 300 ms" "$work/web-first-served.ms" "<" 300 0 " ms")"
        row "page from disk, navigation to first frame (warm)" "$work/web-first-from-disk.ms" ms \
            0 - "$(verdict "under 300 ms" "$work/web-first-from-disk.ms" "<" 300 0 " ms")"
        row "page served: index.html, tamsel.js, tamsel.wasm, gzip -9" "$work/web-served.kb" \
            kB 1 - "$(verdict "at most 100 kB" "$work/web-served.kb" "<=" 100 1 " kB")"
        row "page as one file: tamsel.html, gzip -9" "$work/web-single.kb" kB 1 - \
            "$(verdict "at most 100 kB" "$work/web-single.kb" "<=" 100 1 " kB")"
    else
        echo "| browser page | n/a (not built: configure with -DTAMSEL_WEB=ON) | | | |"
    fi
} >"$table"
cat "$table"
