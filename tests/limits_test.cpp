// The animation at its limits, end to end as the toolkit runs it (the idle callback, then the
// frame) on the controllable clock: a clock that passes 2^31 - 1 ms, counters that pass the
// largest int, a clock that stands still and one that jumps by days, a window whose size changes
// every frame. After every call the scene must keep what the animation promises.
#include <gtest/gtest.h>

#include <GL/glut.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>

#include "app/frame.h"
#include "choreography/timeline.h"
#include "tests/scene_fixture.h"

namespace {

constexpr std::int32_t largest_int = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t day_ms = 24 * 60 * 60 * 1000;

constexpr std::int64_t ms(int count) {
    return count;
}

struct WindowSize {
    int width, height;
};

// Sizes that a window takes one frame after the other: tiny, very wide, very tall, and sides of
// no pixels, as a minimised window may report.
const WindowSize window_storm[] = {
    {640, 480}, {1, 1}, {16384, 1}, {1, 16384}, {4096, 64}, {64, 4096}, {640, 0}, {0, 480}, {0, 0},
};

struct LimitCase {
    const char* what;
    int calls;
    std::int64_t (*clock_at)(int call);  // the reading of each call, before the 32-bit wrap
    std::int32_t total_frames_after_first_call = -1;  // -1: as counted
    std::int32_t cycle_frames_after_first_call = -1;
    bool window_storm = false;
};

void PrintTo(const LimitCase& c, std::ostream* out) {
    *out << c.what;
}

// The half-width that a frame's frustum must have for the window's size.
double half_width_for(WindowSize size) {
    const float width = static_cast<float>(std::max(size.width, 1));
    const float height = static_cast<float>(std::max(size.height, 1));
    const float factor = static_cast<float>(static_cast<double>(width) / height);
    return static_cast<float>(9.0 * static_cast<double>(factor));
}

// What must hold after every call. Returns an empty string or what failed.
class Watch {
  public:
    // spin_before is the spin of the call before, NaN where the test set the frame count.
    std::string after_call(std::int64_t now_ms, std::int32_t phase_before, float spin_before,
                           int call) {
        std::ostringstream failed;
        if (scene.phase < Grow || scene.phase > Shrink) {
            failed << "phase " << scene.phase << "; ";
        }
        if (call == 0) {
            phase_began_ms = now_ms;
        } else if (scene.phase != phase_before) {
            if (scene.phase != (phase_before + 1) % 4) {
                failed << "more than one phase ended: " << phase_before << " to " << scene.phase
                       << "; ";
            }
            if (now_ms - phase_began_ms < 1000) {
                failed << "a phase lasted " << now_ms - phase_began_ms << " ms; ";
            }
            phase_began_ms = now_ms;
        }
        const std::uint32_t deadline = static_cast<std::uint32_t>(scene.phase_started_ms) + 1000u;
        if (static_cast<std::uint32_t>(scene.phase_deadline_ms) != deadline) {
            failed << "deadline " << scene.phase_deadline_ms << " for a phase started at "
                   << scene.phase_started_ms << "; ";
        }
        if (!(scene.ring_scale >= 0.0f && scene.ring_scale <= 1.0f)) {
            failed << "ring_scale " << scene.ring_scale << "; ";
        }
        const float spin = scene.spin_degrees;
        if (!(spin >= 0.0f && spin <= 359.0f && spin == std::floor(spin))) {
            failed << "spin_degrees " << spin << "; ";
        } else if (call > 0 && !std::isnan(spin_before) &&
                   spin != std::fmod(spin_before + 1.0f, 360.0f)) {
            failed << "spin went from " << spin_before << " to " << spin << "; ";
        }
        if (scene.cycle_frames < 0 || scene.total_frames < 0) {
            failed << "counters " << scene.total_frames << ", " << scene.cycle_frames << "; ";
        }
        if (!(scene.core_height == 0.0f || scene.core_height >= 1.0f)) {
            failed << "core_height " << scene.core_height << "; ";
        }
        const float values[] = {scene.ring_scale,     scene.spin_degrees, scene.core_height,
                                scene.rise_step,      scene.azimuth,      scene.elevation,
                                scene.eye_x,          scene.eye_y,        scene.eye_z,
                                scene.target_x,       scene.target_y,     scene.target_z,
                                scene.camera_distance};
        for (float value : values) {
            if (!std::isfinite(value)) {
                failed << "a value that is not finite in the scene; ";
                break;
            }
        }
        return failed.str();
    }

  private:
    std::int64_t phase_began_ms = 0;
};

// What the frame of a call sent: one frame, finite arguments, and the frustum of its window size.
std::string check_frame(WindowSize size) {
    std::ostringstream failed;
    int frustums = 0;
    int swaps = 0;
    for (const Call& call : recording::calls()) {
        for (int i = 0; i < call.arg_count; ++i) {
            if (!std::isfinite(call.arg(i))) {
                failed << "not finite: " << call << "; ";
            }
        }
        if (std::string(call.name) == "glFrustum") {
            ++frustums;
            const double half_width = half_width_for(size);
            if (call.arg(0) != -half_width || call.arg(1) != half_width || call.arg(2) != -9.0 ||
                call.arg(3) != 9.0) {
                failed << call << " for " << size.width << " x " << size.height << "; ";
            }
        }
        swaps += std::string(call.name) == "glutSwapBuffers" ? 1 : 0;
    }
    if (frustums != 1 || swaps != 1) {
        failed << frustums << " frusta and " << swaps << " swaps in one frame; ";
    }
    return failed.str();
}

class Limits : public StartedScene, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(Limits, EveryCallKeepsThePhasesTheRangesAndTheFrame) {
    const LimitCase& c = GetParam();
    Watch watch;
    int failures = 0;
    bool frame_count_set = false;
    for (int call = 0; call < c.calls && failures < 5; ++call) {
        const std::int64_t now_ms = c.clock_at(call);
        const WindowSize size =
            c.window_storm ? window_storm[call % std::size(window_storm)] : WindowSize{640, 480};
        recording::set_window_size(size.width, size.height);
        recording::clear_calls();
        fake_clock::set_ms(now_ms);
        const std::int32_t phase_before = scene.phase;
        const float spin_before = frame_count_set ? std::nanf("") : scene.spin_degrees;
        frame_count_set = false;
        on_idle();
        if (call == 0 && c.total_frames_after_first_call >= 0) {
            scene.total_frames = c.total_frames_after_first_call;
            frame_count_set = true;
        }
        if (call == 0 && c.cycle_frames_after_first_call >= 0) {
            scene.cycle_frames = c.cycle_frames_after_first_call;
        }
        on_display();
        const std::string failed =
            watch.after_call(now_ms, phase_before, spin_before, call) + check_frame(size);
        if (!failed.empty()) {
            ++failures;
            ADD_FAILURE() << c.what << ", call " << call << " at " << now_ms << " ms: " << failed;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Limits,
    ::testing::Values(
        LimitCase{"the clock passes 2^31 - 1 ms and reads negative", 2500,
                  [](int call) { return std::int64_t{largest_int} - 5500 + call * 7; }},
        LimitCase{"total_frames passes 2^31 - 1", 2000, [](int call) { return ms(call) * 10; },
                  largest_int - 700},
        LimitCase{"the clock stands still in Ascend for 300 000 calls", 301500,
                  [](int call) {
                      // 10 ms a call to 2500 ms, then still, then on again.
                      const int moving = call < 250 ? call : std::max(250, call - 300000);
                      return ms(moving) * 10;
                  }},
        LimitCase{"cycle_frames passes 2^31 - 1 while the clock stands still", 1500,
                  [](int call) { return call < 300 ? ms(0) : ms(call - 300) * 10; }, -1,
                  largest_int - 100},
        LimitCase{"the clock jumps forward by 3, 20 and 24 days", 2500,
                  [](int call) {
                      return ms(call) * 10 + (call >= 600 ? 3 * day_ms : 0) +
                             (call >= 1200 ? 20 * day_ms : 0) + (call >= 1800 ? 24 * day_ms : 0);
                  }},
        LimitCase{"the clock jumps by 10 days across its wrap", 1000,
                  [](int call) {
                      return std::int64_t{largest_int} - 2000 + ms(call) * 10 +
                             (call >= 300 ? 10 * day_ms : 0);
                  }},
        LimitCase{"the window changes its size every frame, down to no pixels", 1000,
                  [](int call) { return ms(call) * 10; }, -1, -1, true}));

// A jump of more than 2^31 - 1 ms (about 24.8 days) in one call reads as a step back, since the
// clock's readings are compared modulo 2^32: the phase then goes on until the clock has caught up
// with its deadline. The animation keeps its ranges meanwhile.
using ClockLimit = StartedScene;

TEST_F(ClockLimit, AJumpOfMoreThan2To31MsReadsAsAStepBack) {
    for (int call = 0; call <= 150; ++call) {
        fake_clock::set_ms(call * 10);  // into Hold
        on_idle();
    }
    ASSERT_EQ(scene.phase, Hold);
    const std::int64_t jumped_ms = 1500 + 30 * day_ms;
    for (int call = 0; call < 100; ++call) {
        fake_clock::set_ms(jumped_ms + call * 10);
        on_idle();
        EXPECT_EQ(scene.phase, Hold);
        EXPECT_EQ(scene.ring_scale, 1.0f);
    }
    // Once the reading is within 2^31 - 1 ms past the deadline again, the phase ends.
    fake_clock::set_ms(2000 + (std::int64_t{1} << 32));
    on_idle();
    EXPECT_EQ(scene.phase, Ascend);
}

}  // namespace
