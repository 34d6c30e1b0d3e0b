// The cycle under a controllable clock: phases, deadlines, ring scale, launch, reset and spin.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "choreography/timeline.h"
#include "tests/scene_fixture.h"

namespace {

constexpr std::int32_t largest_int = std::numeric_limits<std::int32_t>::max();

using Timeline = StartedScene;

// Calls on_idle with the clock standing at each reading in turn.
void idle_at(std::int64_t ms) {
    fake_clock::set_ms(ms);
    on_idle();
}

TEST_F(Timeline, FirstCallOpensGrowAtTheCurrentReading) {
    idle_at(5000);
    EXPECT_EQ(scene.phase, Grow);
    EXPECT_EQ(scene.phase_started_ms, 5000);
    EXPECT_EQ(scene.phase_deadline_ms, 6000);
    EXPECT_EQ(scene.ring_scale, 0.0f);
    EXPECT_EQ(scene.spin_degrees, 0.0f);
    EXPECT_EQ(scene.total_frames, 1);
    EXPECT_EQ(scene.cycle_frames, 1);
    EXPECT_EQ(recording::calls_named("glutPostRedisplay").size(), 1u);
}

std::vector<std::int32_t> cycle_frames_at_requests;

void note_request() {
    cycle_frames_at_requests.push_back(scene.cycle_frames);
}

// A front end with a redisplay request of its own gets the same steps, its request in the
// toolkit's place: once a frame, after the camera and before the frame is counted.
TEST_F(Timeline, TheStepAsksTheFrontEndsOwnRequestOnceAFrameBeforeCountingIt) {
    cycle_frames_at_requests.clear();
    for (int call = 0; call < 450; ++call) {
        fake_clock::set_ms(call * 10);
        advance_scene(note_request);
    }
    EXPECT_TRUE(recording::calls().empty());
    ASSERT_EQ(cycle_frames_at_requests.size(), 450u);
    EXPECT_EQ(cycle_frames_at_requests.front(), 0);
    EXPECT_EQ(cycle_frames_at_requests[399], 399);
    EXPECT_EQ(cycle_frames_at_requests[400], 0);  // the call that reset the cycle
    EXPECT_EQ(scene.total_frames, 450);
}

TEST_F(Timeline, PhasesFollowEachOtherEverySecondOfTheClock) {
    struct Change {
        int call;
        std::int32_t phase;
        std::int32_t started_ms;
    };
    const std::vector<Change> expected = {
        {0, Grow, 0},        {100, Hold, 1000}, {200, Ascend, 2000},
        {300, Shrink, 3000}, {400, Grow, 4000}, {500, Hold, 5000},
    };
    std::vector<Change> seen;
    std::int32_t last_phase = -1;
    for (int call = 0; call <= 550; ++call) {
        idle_at(call * 10);
        if (scene.phase != last_phase) {
            seen.push_back({call, scene.phase, scene.phase_started_ms});
            EXPECT_EQ(scene.phase_deadline_ms, scene.phase_started_ms + 1000);
            last_phase = scene.phase;
        }
    }
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(seen[i].call, expected[i].call) << "change " << i;
        EXPECT_EQ(seen[i].phase, expected[i].phase) << "change " << i;
        EXPECT_EQ(seen[i].started_ms, expected[i].started_ms) << "change " << i;
    }
}

// Each case puts the scene in a phase started at 10 000 ms and scripts the call's readings.
struct ScaleCase {
    const char* what;
    std::int32_t phase;
    std::vector<std::int64_t> readings;  // the scale's, the phase end's, the next phase's start
    float ring_scale;
    std::int32_t phase_after;
};

void PrintTo(const ScaleCase& c, std::ostream* out) {
    *out << c.what;
}

class RingScale : public Timeline, public ::testing::WithParamInterface<ScaleCase> {};

TEST_P(RingScale, FollowsThePhaseRuleAndClamps) {
    const ScaleCase& c = GetParam();
    idle_at(10000);  // opens the first phase
    scene.phase = c.phase;
    if (c.phase == Hold || c.phase == Ascend) {
        scene.ring_scale = 0.5f;  // a rule that kept it would show
    }
    fake_clock::script(c.readings);
    const int reads_before = fake_clock::reads();
    on_idle();
    EXPECT_EQ(scene.ring_scale, c.ring_scale) << c.what;
    EXPECT_EQ(scene.phase, c.phase_after) << c.what;
    // Every reading is a fresh read, and Hold and Ascend read only to see whether they end.
    EXPECT_EQ(fake_clock::reads() - reads_before, static_cast<int>(c.readings.size())) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RingScale,
    ::testing::Values(
        ScaleCase{"grow, a quarter in", Grow, {10250, 10250}, 0.25f, Grow},
        ScaleCase{"grow, at its start", Grow, {10000, 10000}, 0.0f, Grow},
        ScaleCase{"grow, read at the deadline", Grow, {11000, 11000, 11000}, 1.0f, Hold},
        ScaleCase{"grow, read late: clamped to 1", Grow, {11700, 11700, 11700}, 1.0f, Hold},
        ScaleCase{"grow, deadline met only by the later reading",
                  Grow,
                  {10999, 11000, 11000},
                  0.999f,
                  Hold},
        ScaleCase{"grow, clock gone back: clamped to 0", Grow, {9000, 9000}, 0.0f, Grow},
        ScaleCase{"hold, without reading the clock", Hold, {10400}, 1.0f, Hold},
        ScaleCase{"ascend, without reading the clock", Ascend, {10400}, 1.0f, Ascend},
        ScaleCase{"shrink, a quarter left", Shrink, {10750, 10750}, 0.25f, Shrink},
        ScaleCase{"shrink, read at the deadline", Shrink, {11000, 11000, 11000}, 0.0f, Grow},
        ScaleCase{"shrink, read late: clamped to 0", Shrink, {12500, 12500, 12500}, 0.0f, Grow},
        ScaleCase{"shrink, deadline met only by the later reading",
                  Shrink,
                  {10999, 11000, 11000},
                  0.001f,
                  Grow},
        ScaleCase{"shrink, clock gone back: clamped to 1", Shrink, {9000, 9000}, 1.0f, Shrink}));

// Runs the clock forward in 10 ms steps until the phase has changed, and returns the calls made.
int idle_until_phase_changes(std::int64_t& now_ms) {
    const std::int32_t phase = scene.phase;
    int calls = 0;
    while (scene.phase == phase) {
        now_ms += 10;
        idle_at(now_ms);
        ++calls;
    }
    return calls;
}

TEST_F(Timeline, TheCallThatEndsHoldLaunchesTheCoreAndCalibratesItsClimb) {
    // 120 calls before the one that ends Hold: Grow's 100 and 20 more, then the clock jumps.
    for (int call = 0; call < 120; ++call) {
        idle_at(call * 10);
    }
    ASSERT_EQ(scene.phase, Hold);
    EXPECT_EQ(scene.core_height, 0.0f);
    idle_at(2000);
    const float step = static_cast<float>(999.0 / 120.0);
    EXPECT_EQ(scene.rise_step, step);
    EXPECT_NEAR(scene.rise_step, 8.325, 1e-5);
    EXPECT_EQ(scene.phase, Ascend);
    EXPECT_EQ(scene.core_height, static_cast<float>(1.0 + static_cast<double>(step)));

    // Later cycles keep the step, however many frames they take.
    std::int64_t now_ms = 2000;
    for (int phase_end = 0; phase_end < 8; ++phase_end) {
        idle_until_phase_changes(now_ms);
        EXPECT_EQ(scene.rise_step, step);
    }
    EXPECT_EQ(scene.phase, Ascend);
    EXPECT_EQ(scene.core_height, static_cast<float>(1.0 + static_cast<double>(step)));
}

TEST_F(Timeline, TheCoreClimbsByItsStepEachFrameUntilTheCycleReset) {
    std::int64_t now_ms = 0;
    idle_at(now_ms);
    idle_until_phase_changes(now_ms);  // ends Grow
    idle_until_phase_changes(now_ms);  // ends Hold: the launch
    float height = scene.core_height;
    while (scene.phase != Grow) {
        now_ms += 10;
        idle_at(now_ms);
        if (scene.phase == Grow) {
            break;
        }
        const float expected =
            static_cast<float>(static_cast<double>(height) + static_cast<double>(scene.rise_step));
        ASSERT_EQ(scene.core_height, expected);
        height = scene.core_height;
    }
    // The reset call: no climb, no core, and the cycle counted afresh.
    EXPECT_EQ(scene.core_height, 0.0f);
    EXPECT_EQ(scene.cycle_frames, 1);
    EXPECT_NEAR(height, 1000.0, 15.0);
}

TEST_F(Timeline, TheCycleResetDrawsANewPathAndPlacesTheCameraAtItsStart) {
    std::int64_t now_ms = 0;
    idle_at(now_ms);
    for (int phase_end = 0; phase_end < 3; ++phase_end) {
        idle_until_phase_changes(now_ms);
    }
    ASSERT_EQ(scene.phase, Shrink);
    recording::reset();
    idle_until_phase_changes(now_ms);
    // Seed 1 draws 41, 18467, 6334, 26500, 19169 for the first path.
    EXPECT_EQ(scene.phase, Grow);
    EXPECT_EQ(scene.azimuth_from, 0x1.019c5p-2f);
    EXPECT_EQ(scene.camera_distance, 254.0f);
    EXPECT_EQ(scene.azimuth, scene.azimuth_from);
    EXPECT_EQ(scene.elevation, scene.elevation_from);
    EXPECT_EQ(scene.eye_x, 44.15666198730469f);
    EXPECT_EQ(scene.eye_y, 181.79562377929688f);
    EXPECT_EQ(scene.eye_z, 171.80377197265625f);
    EXPECT_EQ(scene.core_height, 0.0f);
    EXPECT_EQ(scene.cycle_frames, 1);
}

TEST_F(Timeline, ALateCallEndsOnlyTheCurrentPhase) {
    idle_at(0);
    idle_at(3500);  // three and a half phases late
    EXPECT_EQ(scene.phase, Hold);
    EXPECT_EQ(scene.phase_started_ms, 3500);
    EXPECT_EQ(scene.phase_deadline_ms, 4500);
    idle_at(4499);
    EXPECT_EQ(scene.phase, Hold);
    idle_at(4500);
    EXPECT_EQ(scene.phase, Ascend);
}

TEST_F(Timeline, SpinTurnsOneDegreeAFrameAcrossPhasesAndResets) {
    for (int call = 0; call < 1000; ++call) {
        idle_at(call * 10);  // 10 s: two cycle resets on the way
        ASSERT_EQ(scene.spin_degrees, static_cast<float>(call % 360)) << "call " << call;
    }
    EXPECT_EQ(scene.total_frames, 1000);
}

TEST_F(Timeline, PhasesKeepTheirSecondAcrossTheClockWrap) {
    // Readings pass 2^31 - 1 ms and go on from -2^31.
    const std::int64_t start_ms = std::int64_t{largest_int} - 1495;
    std::vector<std::int64_t> phase_starts;
    std::int32_t last_phase = -1;
    for (std::int64_t now_ms = start_ms; now_ms < start_ms + 6000; now_ms += 10) {
        idle_at(now_ms);
        ASSERT_GE(scene.ring_scale, 0.0f);
        ASSERT_LE(scene.ring_scale, 1.0f);
        if (scene.phase != last_phase) {
            phase_starts.push_back(now_ms);
            last_phase = scene.phase;
            const std::int32_t wrapped =
                static_cast<std::int32_t>(static_cast<std::uint32_t>(now_ms));
            EXPECT_EQ(scene.phase_started_ms, wrapped);
            EXPECT_EQ(static_cast<std::uint32_t>(scene.phase_deadline_ms),
                      static_cast<std::uint32_t>(now_ms + 1000));
        }
        if (scene.phase == Grow) {
            EXPECT_EQ(
                scene.ring_scale,
                static_cast<float>(static_cast<double>(now_ms - phase_starts.back()) / 1000.0))
                << "at " << now_ms;
        }
    }
    const std::vector<std::int64_t> expected = {start_ms,        start_ms + 1000, start_ms + 2000,
                                                start_ms + 3000, start_ms + 4000, start_ms + 5000};
    EXPECT_EQ(phase_starts, expected);
}

TEST_F(Timeline, FrameCountersGoOnPastTheLargestInt) {
    idle_at(0);
    scene.total_frames = largest_int - 2;
    scene.cycle_frames = largest_int - 2;
    // The clock stands still, so no phase ends and nothing resets the cycle.
    const std::vector<float> spins = {125, 126, 127, 128, 129};
    const std::vector<std::int32_t> totals = {largest_int - 1, largest_int, 128, 129, 130};
    const std::vector<std::int32_t> cycles = {largest_int - 1, largest_int, 2, 3, 4};
    for (std::size_t call = 0; call < spins.size(); ++call) {
        const std::int32_t parity_before = scene.cycle_frames % 2;
        on_idle();
        EXPECT_EQ(scene.spin_degrees, spins[call]) << "call " << call;
        EXPECT_EQ(scene.total_frames, totals[call]) << "call " << call;
        EXPECT_EQ(scene.cycle_frames, cycles[call]) << "call " << call;
        EXPECT_NE(scene.cycle_frames % 2, parity_before) << "the plume must still alternate";
        EXPECT_TRUE(std::isfinite(scene.eye_x) && std::isfinite(scene.eye_z));
    }
}

}  // namespace
