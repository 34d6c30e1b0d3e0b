// The 15-bit linear congruential random source that draws the camera paths.
#pragma once

#include <cstdint>

// The calendar second, as the 32-bit seed that start-up gives the random source.
std::uint32_t calendar_seed();

// Restarts the sequence; every 32-bit seed is valid. Without it the state is 1.
void seed_random(std::uint32_t seed);

// The next number of the sequence, 0 to 32767.
std::int32_t next_random();
