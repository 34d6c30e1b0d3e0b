/*
 * Measures time as the distance of a replaceable tick source from a stored origin; the two are set
 * together, since readings of different sources cannot be subtracted.
 */
#include "choreography/clock.h"

#include <chrono>

namespace {

TickSource tick_source = steady_ticks;
std::uint64_t clock_origin = steady_ticks();  // set before main runs

}  // namespace

std::uint64_t steady_ticks() {
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
    const auto since_epoch = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<Ticks>(since_epoch).count());
}

std::int32_t whole_ms_between(std::uint64_t origin_ticks, std::uint64_t now_ticks) {
    // A millisecond holds 10,000 ticks of 100 ns, so 25,000 ticks give 2.
    const std::uint64_t whole_ms = (now_ticks - origin_ticks) / 10'000u;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(whole_ms));
}

std::int32_t elapsed_ms() {
    return whole_ms_between(clock_origin, tick_source());
}

void use_tick_source(TickSource source) {
    tick_source = source;
    clock_origin = source();
}
