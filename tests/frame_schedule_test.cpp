// The saver's schedule of frames: slots on the nanosecond, whole seconds exact, no drift and no
// overflow over any span a process runs, and late frames skipping the slots they ran into.
#include <gtest/gtest.h>

#include <cstdint>

#include "saver/frame_schedule.h"

namespace {

constexpr std::int64_t second = 1'000'000'000;
constexpr std::int64_t seconds_a_year = 365LL * 24 * 3600;
// A year is about 3.15e16 ns, so a century, about 3.15e18, still fits in 64 signed bits, whose
// limit is about 9.22e18.
constexpr std::int64_t year = seconds_a_year * second;
// Slots of ten years at 60 frames a second and of a century at 1000.
constexpr std::int64_t ten_years_at_60 = 10 * seconds_a_year * 60;
// About 3.15e12 slots. Multiplying such an index by the nanoseconds in a second would give about
// 3.15e21 and overflow, so the start cannot be computed as plainly as index * second / fps.
constexpr std::int64_t century_at_1000 = 100 * seconds_a_year * 1000;

TEST(FrameSchedule, SlotsStartOnTheirNanosecondRoundedDown) {
    struct Case {
        std::int64_t index;
        int fps;
        std::int64_t start_ns;
    };
    const Case cases[] = {
        {0, 60, 0},
        {1, 60, 16'666'666},
        {2, 60, 33'333'333},
        {59, 60, 983'333'333},
        {60, 60, second},
        {61, 60, second + 16'666'666},
        {1, 1, second},
        {3, 1000, 3'000'000},
        {1, 7, 142'857'142},
        {7, 7, second},
        // Ten years at 60 frames a second, and a century at 1000: no drift, no overflow.
        {ten_years_at_60 + 1, 60, 10 * year + 16'666'666},
        {century_at_1000, 1000, 100 * year},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(slot_start_ns(c.index, c.fps), c.start_ns)
            << "slot " << c.index << " at " << c.fps << " fps";
    }
}

TEST(FrameSchedule, SlotsAreOnePeriodApartRoundedAndEverySecondIsExact) {
    for (int fps = 1; fps <= 1000; ++fps) {
        // At 60 fps the gaps are 16 666 666 or 16 666 667 ns: slots 1, 2 and 3 start at 16 666
        // 666, 33 333 333 and 50 000 000. Where fps divides a second evenly, as 1000 does, both
        // bounds are equal.
        const std::int64_t shortest = second / fps;
        const std::int64_t longest = shortest + (second % fps != 0 ? 1 : 0);
        // Two seconds of slots, so that the step across a whole second is checked as well.
        for (std::int64_t index = 1; index <= 2 * fps; ++index) {
            const std::int64_t gap = slot_start_ns(index, fps) - slot_start_ns(index - 1, fps);
            ASSERT_TRUE(gap == shortest || gap == longest)
                << fps << " fps, slot " << index << ": " << gap << " ns after the one before";
        }
        ASSERT_EQ(slot_start_ns(2 * fps, fps), 2 * second) << fps << " fps";
    }
}

TEST(FrameSchedule, TheNextFrameTakesTheFirstSlotNotBegunAndSkipsThoseALateFrameRanInto) {
    struct Case {
        const char* what;
        std::int64_t last_index;
        std::int64_t elapsed_ns;
        int fps;
        std::int64_t next_index;
    };
    // A slot that begins exactly at the clock's reading still counts as not begun. Slot 7 at 60
    // fps starts at 116 666 666 ns, so 5 ns later it is lost and slot 8 is next. The result is at
    // least last_index + 1, even when the clock reads 0.
    const Case cases[] = {
        {"a frame that ended early waits for the next slot", 0, 2'000'000, 60, 1},
        {"a frame that ended as its next slot begins", 0, 16'666'666, 60, 1},
        {"one nanosecond into the next slot: that slot is skipped", 0, 16'666'667, 60, 2},
        {"a frame that overran three slots: the next takes the one after them", 4,
         slot_start_ns(7, 60) + 5, 60, 8},
        {"a clock that reads before the next slot still moves on by one", 9, 0, 60, 10},
        {"at one frame a second", 0, 999'999'999, 1, 1},
        {"one frame a second, a late one", 0, second + 1, 1, 2},
        {"at 1000 frames a second", 41, 41'999'999, 1000, 42},
        {"after ten years at 60", ten_years_at_60, 10 * year + 1, 60, ten_years_at_60 + 1},
        {"after a century at 1000", century_at_1000 - 1, 100 * year, 1000, century_at_1000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(next_slot(c.last_index, c.elapsed_ns, c.fps), c.next_index) << c.what;
    }
}

TEST(FrameSchedule, TheNextSlotIsTheFirstAtOrAfterTheClockForEveryRate) {
    const int rates[] = {1, 7, 59, 60, 61, 144, 999, 1000};
    for (const int fps : rates) {
        // The odd step puts 392 readings at varying places within the slots.
        for (std::int64_t elapsed = 1; elapsed < 3 * second; elapsed += 7'654'321) {
            const std::int64_t next = next_slot(0, elapsed, fps);
            // Together with the check below, this leaves one possible answer: the slot has not
            // begun before the reading, and the one before it has.
            ASSERT_GE(slot_start_ns(next, fps), elapsed) << fps << " fps at " << elapsed << " ns";
            // When next is 1, the slot before it is the last frame's own, which could not be taken
            // again.
            if (next > 1) {
                ASSERT_LT(slot_start_ns(next - 1, fps), elapsed)
                    << fps << " fps at " << elapsed << " ns: slot " << next - 1 << " had not begun";
            }
        }
    }
}

}  // namespace
