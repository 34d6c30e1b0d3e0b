/*
 * Steps the scene on a fixed schedule and draws on the X window when a step asks for it. Each slot
 * alternates between taking X events and sleeping until its start time, so an ending is noticed
 * while waiting. A step reports through a file-level flag, since its callback carries no context.
 */
#include "saver/x11/paced_loop.h"

#include <poll.h>

#include <algorithm>
#include <cstdint>
#include <ctime>

#include "choreography/timeline.h"
#include "saver/endings.h"
#include "saver/frame_schedule.h"

namespace {

bool frame_requested = false;

void request_frame() {
    frame_requested = true;
}

// Sleeps until `until_ns`, or less if the X server sends something or an ending signal comes;
// a signal that came since the last look keeps its wake-up readable, so none is slept through.
void sleep_until(int x_connection, std::int64_t until_ns) {
    // A late slot gives zero, since ppoll refuses a negative timeout; 1,500,000,000 ns left
    // becomes 1 s and 500,000,000 ns.
    const std::int64_t left = std::max<std::int64_t>(until_ns - monotonic_ns(), 0);
    const timespec timeout = {static_cast<std::time_t>(left / 1'000'000'000),
                              static_cast<long>(left % 1'000'000'000)};
    pollfd inputs[] = {{x_connection, POLLIN, 0}, {ending_wakeup(), POLLIN, 0}};
    ppoll(inputs, 2, &timeout, nullptr);
}

}  // namespace

int run_paced_loop(HostWindow& host, int fps, std::string& error) {
    defer_ending_signals();
    const int x_connection = ConnectionNumber(host.display);
    const std::int64_t origin_ns = monotonic_ns();
    for (std::int64_t slot = 0;; slot = next_slot(slot, monotonic_ns() - origin_ns, fps)) {
        const std::int64_t start_ns = origin_ns + slot_start_ns(slot, fps);
        for (bool slept = false;; slept = true) {
            // Events come before the sleep because Xlib may already have queued some, which would
            // not make the connection readable.
            switch (take_host_events(host, error)) {
                case HostEvents::NothingNew:
                    break;
                case HostEvents::Failed:
                    return 1;
                case HostEvents::WindowGone:
                case HostEvents::KeyPressed:
                case HostEvents::CloseRequested:
                    return 0;
            }
            if (ending_signal() != 0) {
                return 0;
            }
            if (slept && monotonic_ns() >= start_ns) {
                break;
            }
            sleep_until(x_connection, start_ns);
        }
        // Cleared so that an earlier request cannot draw this slot; a new window size also waits
        // for a requested frame.
        frame_requested = false;
        advance_scene(request_frame);
        if (frame_requested) {
            show_frame(host);
        }
    }
}
