#include "choreography/random_source.h"

#include <ctime>

namespace {

std::uint32_t random_state = 1;

}  // namespace

std::uint32_t calendar_seed() {
    return static_cast<std::uint32_t>(std::time(nullptr));
}

void seed_random(std::uint32_t seed) {
    random_state = seed;
}

std::int32_t next_random() {
    // Unsigned arithmetic gives the modulo 2^32 of the recurrence for free.
    random_state = random_state * 214013u + 2531011u;
    return static_cast<std::int32_t>((random_state >> 16) & 0x7FFFu);
}
