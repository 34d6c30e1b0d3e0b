// For the tests only: the Wayland host in a full-screen window of its own (or, with `cover`, on
// the cover of every output), showing one frame of the capture's simulated clock and holding it,
// so that a screenshot can be held against the capture's picture. Prints "shown WIDTH HEIGHT"
// each time the compositor shows it; a signal ends it. Usage: tamsel-wayland-frame-shot SEED FPS
// FRAME [cover] (FRAME counted from 0, as the capture's file names count).
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "choreography/clock.h"
#include "choreography/random_source.h"
#include "choreography/timeline.h"
#include "saver/wayland/wayland_host.h"
#include "sphere/solid_sphere.h"

namespace {

std::uint64_t frames_per_second = 60;
std::uint64_t simulated_frame = 0;

std::uint64_t simulated_ticks() {
    return simulated_frame * 10'000'000u / frames_per_second;
}

void no_redisplay() {}

// The scene stands still: every step asks for the same frame again.
void hold_the_frame(RedisplayRequest request) {
    request();
}

void print_shown(int width, int height) {
    std::printf("shown %d %d\n", width, height);
    std::fflush(stdout);
}

volatile std::sig_atomic_t ending = 0;

void note_ending(int) {
    ending = 1;
}

bool ending_came() {
    return ending != 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool cover = argc == 5 && std::string(argv[4]) == "cover";
    if (argc != 4 && !cover) {
        std::fputs("usage: tamsel-wayland-frame-shot SEED FPS FRAME [cover]\n", stderr);
        return 2;
    }
    const auto seed = static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10));
    frames_per_second = std::strtoull(argv[2], nullptr, 10);
    const std::uint64_t frame = std::strtoull(argv[3], nullptr, 10);

    // A signal cuts the run's sleep short, and the run looks at least once a frame.
    std::signal(SIGTERM, note_ending);
    std::signal(SIGINT, note_ending);
    const EndingSignals signals = {-1, ending_came};

    // As the capture plays it: the start values, the seed, and the clock at frame 0.
    set_scene_start_values();
    seed_random(seed);
    use_tick_source(simulated_ticks);
    for (simulated_frame = 0; simulated_frame <= frame; ++simulated_frame) {
        advance_scene(no_redisplay);
    }

    WaylandHost host;
    std::string error;
    int status = open_wayland_host(cover ? WaylandMode::Cover : WaylandMode::Window, !cover,
                                   draw_solid_sphere, host, error);
    if (status == 0) {
        status = run_wayland_loop(host, 30, hold_the_frame, signals, print_shown, error);
    }
    if (status != 0) {
        std::fprintf(stderr, "tamsel-wayland-frame-shot: %s\n", error.c_str());
    }
    close_wayland_host(host);
    return status;
}
