#include "saver/frame_schedule.h"

#include <algorithm>
#include <ctime>

namespace {

constexpr std::int64_t ns_per_second = 1'000'000'000;

}  // namespace

std::int64_t slot_start_ns(std::int64_t index, int fps) {
    // Whole seconds apart, so that index * 10^9 cannot overflow in any span the clock covers.
    return index / fps * ns_per_second + index % fps * ns_per_second / fps;
}

std::int64_t next_slot(std::int64_t last_index, std::int64_t elapsed_ns, int fps) {
    // The first slot i with i * 10^9 / fps >= elapsed_ns, rounded up, split into whole seconds
    // like slot_start_ns.
    const std::int64_t seconds = elapsed_ns / ns_per_second;
    const std::int64_t rest = elapsed_ns % ns_per_second;
    const std::int64_t first_not_begun =
        seconds * fps + (rest * fps + ns_per_second - 1) / ns_per_second;
    return std::max(last_index + 1, first_not_begun);
}

std::int64_t monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * ns_per_second + now.tv_nsec;
}
