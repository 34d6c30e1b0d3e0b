// The real program for a sustained run: every frame free of GL errors, its memory flat after the
// first cycle, and a key that still ends it. The run's length in seconds comes from
// TAMSEL_RUN_SECONDS (60 unless set); `make soak` runs it for half an hour.
#include "tests/real_program.h"

#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Growth of the resident memory allowed after the first cycle, for the allocator's and the
// driver's rounding; a leak of one allocation a frame passes it within seconds.
constexpr long allowance_kib = 2048;
constexpr double first_cycle_seconds = 5.0;  // four phases of a second, and some slack

double run_seconds() {
    const char* setting = std::getenv("TAMSEL_RUN_SECONDS");
    return setting != nullptr ? std::atof(setting) : 60.0;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST_F(RealProgram, LongRunDrawsWithoutAGlErrorInFlatMemoryAndEndsOnAKey) {
    const double length = run_seconds();
    ASSERT_GT(length, first_cycle_seconds) << "TAMSEL_RUN_SECONDS is too short for a cycle";
    // Mesa reports every GL error of every call, and the toolkit looks for one after each frame.
    Launch launch;
    launch.arguments = {"-gldebug"};
    launch.environment = {"MESA_DEBUG=1"};
    const Window window = start(launch);
    ASSERT_NE(window, None) << "no window titled Tamsel";
    const Clock::time_point started = Clock::now();

    long first_kib = -1;
    long highest_kib = -1;
    double highest_at = 0.0;
    double next_report = 0.0;
    while (seconds_since(started) < length) {
        // Frames go on coming: the picture changes, again and again.
        ASSERT_TRUE(wait_for_new_frames(display, window, 1, 10.0))
            << "no new frame after " << seconds_since(started) << " s";
        ASSERT_EQ(error_output(), "") << "after " << seconds_since(started) << " s";
        const double now = seconds_since(started);
        const long kib = resident_kib(program);
        ASSERT_GT(kib, 0) << "the program ended after " << now << " s\n" << error_output();
        if (now >= first_cycle_seconds) {
            if (first_kib < 0) {
                first_kib = kib;
            }
            if (kib > highest_kib) {
                highest_kib = kib;
                highest_at = now;
            }
        }
        if (now >= next_report) {
            std::printf("%7.1f s: resident %ld KiB\n", now, kib);
            std::fflush(stdout);
            next_report += std::max(10.0, length / 30.0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    std::printf("after the first cycle: resident %ld KiB, at most %ld KiB (at %.1f s)\n", first_kib,
                highest_kib, highest_at);
    RecordProperty("first_cycle_kib", std::to_string(first_kib));
    RecordProperty("highest_kib", std::to_string(highest_kib));
#ifndef __SANITIZE_ADDRESS__
    // (The address sanitizer holds freed memory back from reuse by design, so there resident
    // memory grows until its quarantine is full.)
    EXPECT_LE(highest_kib - first_kib, allowance_kib)
        << "resident memory grew from " << first_kib << " KiB to " << highest_kib << " KiB";
#endif

    point_into(display, window);
    press_key(display, XK_q);
    expect_exit_status_zero("q at the end of the run");
    EXPECT_EQ(error_output(), "");
}

}  // namespace
