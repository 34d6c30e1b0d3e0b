// Elapsed real time since the process started, in whole milliseconds.
#pragma once

#include <cstdint>

// A time source counting 100-nanosecond units; only differences of its readings matter.
using TickSource = std::uint64_t (*)();

// The process's steady clock, which neither jumps nor goes back when the system time is set.
std::uint64_t steady_ticks();

// Whole milliseconds from origin to now, rounded down, as the low 32 bits of the count taken as
// a signed value: after 2^31 - 1 ms the readings go on from -2^31.
std::int32_t whole_ms_between(std::uint64_t origin_ticks, std::uint64_t now_ticks);

// Milliseconds since the clock's origin: process start, or the last use_tick_source().
std::int32_t elapsed_ms();

// Replaces the time source and restarts the clock from the source's current reading; for tools
// that play the animation on a simulated clock, and for tests.
void use_tick_source(TickSource source);
