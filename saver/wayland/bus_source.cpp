/*
 * Puts sd-bus connections on the host's loop. Each bus gets a BusWatch and a source that points to
 * it: prepare_bus tells the loop what to wait for and until when, and dispatch_bus drains the bus
 * and then calls the owner's hook. The watches live in one list for the whole process, so a watch
 * and its source have to come and go together.
 */
#include "saver/wayland/bus_source.h"

#include <poll.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace {

struct BusWatch {
    sd_bus* bus;
    void (*after_dispatch)(WaylandHost&, void*);
    void* context;
};

void prepare_bus(void* context, int& fd, short& events, std::int64_t& deadline_ns) {
    sd_bus* bus = static_cast<BusWatch*>(context)->bus;
    fd = sd_bus_get_fd(bus);
    const int wanted = sd_bus_get_events(bus);
    events = static_cast<short>(wanted > 0 ? wanted : POLLIN);
    // sd-bus gives its timeouts on CLOCK_MONOTONIC in microseconds, as the loop's clock runs.
    std::uint64_t timeout_us = 0;
    if (sd_bus_get_timeout(bus, &timeout_us) >= 0 &&
        timeout_us != std::numeric_limits<std::uint64_t>::max()) {
        // The cap keeps the step from microseconds to nanoseconds from overflowing. The largest
        // 64-bit value means no timeout, and then deadline_ns stays as the caller set it.
        const std::uint64_t limit_us = std::numeric_limits<std::int64_t>::max() / 1000;
        deadline_ns = static_cast<std::int64_t>(std::min(timeout_us, limit_us)) * 1000;
    }
}

void dispatch_bus(WaylandHost& host, void* context, short) {
    const auto& watch = *static_cast<BusWatch*>(context);
    // A bus that has gone (its daemon stopped) is left alone: what it served stays as it was.
    while (sd_bus_process(watch.bus, nullptr) > 0) {
    }
    if (watch.after_dispatch != nullptr) {
        watch.after_dispatch(host, watch.context);
    }
}

// The watches, one per bus; the loop's sources point into them.
std::vector<std::unique_ptr<BusWatch>> watches;

}  // namespace

void add_bus_source(WaylandHost& host, sd_bus* bus, void (*after_dispatch)(WaylandHost&, void*),
                    void* context) {
    // Held by pointer, so a watch keeps its address when the vector grows.
    watches.push_back(std::make_unique<BusWatch>(BusWatch{bus, after_dispatch, context}));
    host.sources.push_back({watches.back().get(), prepare_bus, dispatch_bus});
}

void remove_bus_source(WaylandHost& host, sd_bus* bus) {
    auto& sources = host.sources;
    // The sources go first, since the test reads the bus through their watch, which the second
    // erase frees. Comparing prepare before the cast matters: other sources' contexts are of other
    // types.
    sources.erase(std::remove_if(sources.begin(), sources.end(),
                                 [bus](const LoopSource& source) {
                                     return source.prepare == prepare_bus &&
                                            static_cast<BusWatch*>(source.context)->bus == bus;
                                 }),
                  sources.end());
    watches.erase(
        std::remove_if(watches.begin(), watches.end(),
                       [bus](const std::unique_ptr<BusWatch>& watch) { return watch->bus == bus; }),
        watches.end());
}
