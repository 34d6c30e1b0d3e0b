// The run: the scene stepped on a steady schedule, each new frame drawn on every surface that the
// compositor keeps showing; a surface it does not show (covered, or on an output that is off)
// gets no frame callbacks and so soon costs nothing.
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <limits>

#include "saver/frame_schedule.h"
#include "saver/wayland/wayland_host.h"

namespace {

bool frame_requested = false;

void request_frame() {
    frame_requested = true;
}

void fail(WaylandHost& host) {
    if (host.ending != WaylandEnding::Failed) {
        host.ending = WaylandEnding::Failed;
        host.error = wl_display_get_error(host.display) == EPROTO
                         ? "the Wayland compositor refused a request of the saver's"
                         : "lost the connection to the Wayland compositor";
    }
}

constexpr std::int64_t forever_ns = std::numeric_limits<std::int64_t>::max();

// Sleeps until `until_ns` (forever_ns for no bound), or less if the compositor or a source sends
// something, a source's deadline passes or an ending signal comes (a signal that came since the
// last look keeps its wake-up readable, so none is slept through); takes what came. Wayland's
// queue is read only by this thread.
void sleep_until(WaylandHost& host, std::int64_t until_ns, const EndingSignals& signals) {
    wl_display* display = host.display;
    while (wl_display_prepare_read(display) != 0) {
        if (wl_display_dispatch_pending(display) < 0) {
            fail(host);
            return;
        }
        bind_announced_outputs(host);
    }
    if (wl_display_flush(display) < 0 && errno != EAGAIN) {
        wl_display_cancel_read(display);
        fail(host);
        return;
    }
    std::vector<pollfd> inputs = {{wl_display_get_fd(display), POLLIN, 0},
                                  {signals.wakeup, POLLIN, 0}};
    for (const LoopSource& source : host.sources) {
        pollfd watch = {-1, 0, 0};
        std::int64_t deadline_ns = forever_ns;
        source.prepare(source.context, watch.fd, watch.events, deadline_ns);
        inputs.push_back(watch);
        until_ns = std::min(until_ns, deadline_ns);
    }
    timespec timeout = {0, 0};
    if (until_ns != forever_ns) {
        const std::int64_t left = std::max<std::int64_t>(until_ns - monotonic_ns(), 0);
        timeout = {static_cast<std::time_t>(left / 1'000'000'000),
                   static_cast<long>(left % 1'000'000'000)};
    }
    const int ready =
        ppoll(inputs.data(), inputs.size(), until_ns == forever_ns ? nullptr : &timeout, nullptr);
    if (ready > 0 && (inputs[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        if (wl_display_read_events(display) < 0) {
            fail(host);
            return;
        }
    } else {
        wl_display_cancel_read(display);
    }
    if (wl_display_dispatch_pending(display) < 0) {
        fail(host);
        return;
    }
    // The outputs that this batch announced and did not take back.
    bind_announced_outputs(host);
    // A source may add or remove sources: walk a copy, and only as far as was polled.
    const std::vector<LoopSource> polled = host.sources;
    for (std::size_t index = 0; index < polled.size(); ++index) {
        const short revents = ready > 0 ? inputs[index + 2].revents : 0;
        polled[index].dispatch(host, polled[index].context, revents);
    }
}

void draw_ready_surfaces(WaylandHost& host, int fps) {
    if (host.scene_frame == 0) {
        return;
    }
    for (auto& surface : host.surfaces) {
        if (host.ending == WaylandEnding::Failed) {
            return;
        }
        if (takes_new_frame(*surface, host.scene_frame, fps)) {
            draw_surface(*surface);
        }
    }
}

}  // namespace

bool takes_new_frame(const DrawnSurface& surface, std::uint64_t scene_frame, int fps) {
    if (!surface.configured || surface.closed ||
        (surface.drawn_frame == scene_frame && !surface.resized)) {
        return false;
    }
    // Between a 50 Hz display, which sets the pace alone, and sway's headless output, whose
    // repaints come 17 to 18 ms apart on average on a busy machine.
    const bool keeps_pace = surface.shown_gap_ms > 0 && surface.shown_gap_ms * fps <= 1'150;
    return surface.awaited_frames.size() < (keeps_pace ? 2u : 1u);
}

void note_frame_shown(DrawnSurface& surface, std::uint32_t time_ms) {
    // The frames that one repaint showed come with the same time. The average follows the last
    // eight showings or so; a long gap (the surface was hidden) counts as 100 ms, so that the
    // average soon comes back.
    if (time_ms != surface.last_shown_ms) {
        if (surface.last_shown_ms != 0) {
            const double gap = std::min<std::uint32_t>(time_ms - surface.last_shown_ms, 100);
            surface.shown_gap_ms = surface.shown_gap_ms > 0
                                       ? surface.shown_gap_ms + (gap - surface.shown_gap_ms) / 8
                                       : gap;
        }
        surface.last_shown_ms = time_ms;
    }
}

int run_wayland_loop(WaylandHost& host, int fps, void (*step)(RedisplayRequest),
                     const EndingSignals& signals, FrameShown frame_shown, std::string& error) {
    host.frame_shown = frame_shown;
    std::int64_t origin_ns = monotonic_ns();
    for (std::int64_t slot = 0;; slot = next_slot(slot, monotonic_ns() - origin_ns, fps)) {
        std::int64_t start_ns = origin_ns + slot_start_ns(slot, fps);
        for (bool slept = false;; slept = true) {
            if (host.ending == WaylandEnding::Failed) {
                error = host.error;
                return 1;
            }
            if (host.ending != WaylandEnding::Running || signals.came()) {
                return 0;
            }
            if (host.held_by != 0) {
                sleep_until(host, forever_ns, signals);
                if (host.held_by == 0) {
                    // The schedule starts again from now, with no slots to catch up on.
                    origin_ns = monotonic_ns();
                    slot = 0;
                    start_ns = origin_ns;
                }
                continue;
            }
            draw_ready_surfaces(host, fps);
            if (slept && monotonic_ns() >= start_ns) {
                break;
            }
            sleep_until(host, start_ns, signals);
        }
        frame_requested = false;
        step(request_frame);
        if (frame_requested) {
            ++host.scene_frame;
            draw_ready_surfaces(host, fps);
        }
    }
}
