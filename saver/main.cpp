// tamsel-saver: the Tamsel animation as a screen saver, drawn on the window that a host hands it
// (XSCREENSAVER_WINDOW, --window-id, --root) or on a window of its own, at a steady frame rate;
// natively on a Wayland desktop, also as a cover over every output or a live wallpaper.
#include <GL/glut.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/start_up.h"
#include "app/version.h"
#include "choreography/random_source.h"
#include "processors/usable_processors.h"
#include "saver/endings.h"
#include "saver/idle/idle_rounds.h"
#include "saver/options.h"
#include "saver/wayland/cover_lock.h"
#include "saver/wayland/power_watch.h"
#include "saver/wayland/wayland_host.h"
#include "saver/x11/host_window.h"
#include "saver/x11/paced_loop.h"
#include "sphere/solid_sphere.h"

namespace {

// Mesa's software rasteriser starts a thread for every core of the machine, and wakes them all
// for each paced frame: with four, a 640 x 480 frame took 2.8 ms of processor time instead of
// 3.9, and a full 1920 x 1080 screen still got its 60 frames a second. Four at most, and no more
// than the processors that the saver may use. A setting of the user's stands.
void spare_the_cores() {
    setenv("LP_NUM_THREADS", std::to_string(std::min(usable_processor_count(), 4)).c_str(), 0);
}

bool ending_signal_noted() {
    return ending_signal() != 0;
}

// On Wayland the toolkit cannot start (it opens an X display), so the core's sphere comes from
// the shared one, drawn with the toolkit's own commands.
int run_on_wayland(const SaverOptions& options, std::string& error) {
    const WaylandMode mode = options.target == Target::Cover       ? WaylandMode::Cover
                             : options.target == Target::Wallpaper ? WaylandMode::Wallpaper
                                                                   : WaylandMode::Window;
    if (options.idle_seconds != 0) {
        return run_idle_rounds(options, draw_solid_sphere, {ending_wakeup(), ending_signal_noted},
                               error);
    }
    WaylandHost host;
    host.max_pixels_width = options.max_pixels_width;
    host.max_pixels_height = options.max_pixels_height;
    int status = open_wayland_host(mode, options.fullscreen, draw_solid_sphere, host, error);
    if (status == 0) {
        seed_random(options.seed ? *options.seed : calendar_seed());
        set_scene_start_values();
        defer_ending_signals();
        const EndingSignals signals = {ending_wakeup(), ending_signal_noted};
        // A mode that runs on battery needs no bus at all.
        PowerWatch power;
        if (holds_on_battery(options)) {
            watch_power(host, power);
        }
        status = run_wayland_loop(host, options.fps, advance_scene, signals, nullptr, error);
        stop_watching_power(host, power);
    }
    close_wayland_host(host);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    catch_ending_signals();
    spare_the_cores();
    SaverOptions options;
    std::string error;
    switch (parse_options(argc, argv, std::getenv("XSCREENSAVER_WINDOW"), options, error)) {
        case ParseResult::Help:
            std::fputs(usage_text(), stdout);
            return 0;
        case ParseResult::Version:
            std::printf("tamsel-saver %s\n", tamsel_version);
            return 0;
        case ParseResult::Error:
            std::fprintf(stderr, "tamsel-saver: %s (see --help)\n", error.c_str());
            return 2;
        case ParseResult::Run:
            break;
    }

    if (runs_on_wayland(options, std::getenv("WAYLAND_DISPLAY"))) {
        int cover_lock = -1;
        if (options.target == Target::Cover && !first_cover_of_display(cover_lock)) {
            return 0;
        }
        const int status = run_on_wayland(options, error);
        if (cover_lock >= 0) {
            close(cover_lock);
        }
        if (status != 0) {
            std::fprintf(stderr, "tamsel-saver: %s\n", error.c_str());
        }
        end_by_ending_signal();
        return status;
    }
    if (options.idle_seconds != 0) {
        std::fputs(
            "tamsel-saver: --idle watches a Wayland session, and WAYLAND_DISPLAY is not set; on "
            "X, let xscreensaver start the saver: see add-to-xscreensaver\n",
            stderr);
        return 1;
    }
    if (options.target == Target::Cover || options.target == Target::Wallpaper) {
        std::fprintf(stderr,
                     "tamsel-saver: --%s needs a Wayland compositor: WAYLAND_DISPLAY is not set\n",
                     options.target == Target::Cover ? "cover" : "wallpaper");
        return 1;
    }

    HostWindow host;
    int status = open_host_window(options, host, error);
    if (status == 0) {
        // The core's sphere is the toolkit's, which must be initialised to draw it; with no window
        // of the toolkit's current it draws through the GL context made above. The toolkit sees
        // only the program's name, none of the user's options, and opens no window.
        static char program_name[] = "tamsel-saver";
        char* toolkit_argv[] = {program_name, nullptr};
        int toolkit_argc = 1;
        glutInit(&toolkit_argc, toolkit_argv);
        seed_random(options.seed ? *options.seed : calendar_seed());
        set_scene_start_values();
        compile_scene();
        status = run_paced_loop(host, options.fps, error);
    }
    if (status != 0) {
        std::fprintf(stderr, "tamsel-saver: %s\n", error.c_str());
    }
    close_host_window(host);
    end_by_ending_signal();
    return status;
}
