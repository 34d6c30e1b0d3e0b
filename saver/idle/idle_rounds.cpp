#include "saver/idle/idle_rounds.h"

#include "choreography/random_source.h"
#include "choreography/timeline.h"
#include "saver/endings.h"
#include "saver/idle/idle_watch.h"
#include "saver/wayland/power_watch.h"

namespace {

void on_idle_change(WaylandHost& host, bool idle) {
    if (idle && !host.cover_shown) {
        show_cover(host);
        host.held_by &= ~HeldUntilIdle;
    } else if (!idle && host.cover_shown && host.ending == WaylandEnding::Running) {
        // The user is back, by an input that the cover may not have had (GNOME's keyboard).
        host.ending = WaylandEnding::Input;
    }
}

}  // namespace

int run_idle_rounds(const SaverOptions& options, SphereDrawer draw_sphere,
                    const EndingSignals& signals, std::string& error) {
    WaylandHost host;
    host.cover_on_idle = true;
    int status = open_wayland_host(WaylandMode::Cover, false, draw_sphere, host, error);
    IdleWatch watch;
    if (status == 0 &&
        !start_idle_watch(host, options.idle_seconds, on_idle_change, watch, error)) {
        status = 1;
    }
    // Until there is a cover to take down, an ending signal ends the saver at once: a compositor
    // or bus that never answers must not hold it until the clean-up's alarm.
    if (status == 0) {
        defer_ending_signals();
    }
    // The cover runs on battery unless --on-battery hold says otherwise.
    PowerWatch power;
    if (status == 0 && holds_on_battery(options)) {
        watch_power(host, power);
    }
    while (status == 0 && !signals.came()) {
        // Each round starts the scene from its beginning, as each run of --cover does.
        seed_random(options.seed ? *options.seed : calendar_seed());
        set_scene_start_values();
        host.scene_frame = 0;
        host.held_by |= HeldUntilIdle;
        status = run_wayland_loop(host, options.fps, advance_scene, signals, nullptr, error);
        hide_cover(host);
        host.ending = WaylandEnding::Running;
    }
    stop_watching_power(host, power);
    stop_idle_watch(watch);
    close_wayland_host(host);
    return status;
}
