// The millisecond clock and the random source.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "choreography/clock.h"
#include "choreography/random_source.h"

namespace {

// Every draw advances a source shared by the whole process, so the result depends on the last seed
// and on the draws made since.
std::vector<std::int32_t> first_five_draws() {
    std::vector<std::int32_t> draws;
    for (int i = 0; i < 5; ++i) {
        draws.push_back(next_random());
    }
    return draws;
}

TEST(RandomSource, SeedsGiveTheirKnownSequences) {
    struct Case {
        std::uint32_t seed;
        std::vector<std::int32_t> draws;
    };
    const Case cases[] = {
        {0u, {38, 7719, 21238, 2437, 8855}},
        {4294967295u, {35, 29739, 3374, 11141, 31308}},
        {1u, {41, 18467, 6334, 26500, 19169}},
    };
    for (const Case& c : cases) {
        // Seeding inside the loop restarts the sequence, so the draws of one case do not shift
        // those of the next.
        seed_random(c.seed);
        EXPECT_EQ(first_five_draws(), c.draws) << "seed " << c.seed;
    }
}

TEST(RandomSourceDeathTest, UnseededSourceStartsFromStateOne) {
    // A fresh process: this one may have drawn already.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::vector<std::int32_t> expected = {41, 18467, 6334, 26500, 19169};
    // The draws happen in the child process, and only its exit status comes back, so the
    // comparison is made there: 0 for a match, 1 otherwise.
    EXPECT_EXIT(std::exit(first_five_draws() == expected ? 0 : 1), ::testing::ExitedWithCode(0),
                "");
}

TEST(Clock, CountsWholeMillisecondsRoundedDownAndWrapsAt32Bits) {
    struct Case {
        std::uint64_t origin;
        std::uint64_t now;
        std::int32_t ms;
    };
    const std::uint64_t origin = 123'456'789'000u;
    const std::uint64_t tick_ms = 10'000u;
    // The last case starts 5 000 ticks before the 64-bit wrap and ends 15 000 after it: 20 000
    // ticks, so 2 ms.
    const Case cases[] = {
        {origin, origin, 0},
        {origin, origin + 9'999u, 0},
        {origin, origin + 10'000u, 1},
        {origin, origin + 19'999u, 1},
        {origin, origin + 2'147'483'647u * tick_ms, 2'147'483'647},
        {origin, origin + 2'147'483'648u * tick_ms, -2'147'483'647 - 1},
        {origin, origin + 4'294'967'296u * tick_ms + 5 * tick_ms, 5},
        // The count is unsigned: a time source that wrapped past its largest value still counts on.
        {~std::uint64_t{0} - 4'999u, 15'000u, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(whole_ms_between(c.origin, c.now), c.ms) << c.origin << " to " << c.now;
    }
}

std::uint64_t source_ticks = 0;
std::uint64_t test_source() {
    return source_ticks;
}

TEST(Clock, ElapsedTimeCountsFromTheSourcesReadingWhenInstalled) {
    // Set before the source is installed, because installing it takes the origin from this
    // reading.
    source_ticks = 777'000'000u;
    use_tick_source(test_source);
    EXPECT_EQ(elapsed_ms(), 0);
    // 12 345 678 ticks are 1234.5678 ms, and the fraction is dropped.
    source_ticks += 12'345'678u;
    EXPECT_EQ(elapsed_ms(), 1234);
    // Later tests in this process must not go on reading source_ticks.
    use_tick_source(steady_ticks);
    EXPECT_GE(elapsed_ms(), 0);
}

}  // namespace
