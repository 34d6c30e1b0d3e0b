// A clock for the tests: the time stands where a test puts it, or follows a script of readings.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

namespace fake_clock {

// Makes the fake the clock's time source, reading start_ms. elapsed_ms() then gives the
// milliseconds set here, wrapped to 32 bits as real readings are.
void install(std::int64_t start_ms = 0);

// The reading from now on.
void set_ms(std::int64_t ms);

// Readings handed out one per read, before the clock settles on the last of them.
void script(const std::vector<std::int64_t>& readings);

// How many times the clock has been read since install().
int reads();

}  // namespace fake_clock
