#include "choreography/timeline.h"

#include <GL/glut.h>

#include <cstdint>
#include <limits>

#include "app/scene_state.h"
#include "choreography/camera_path.h"
#include "choreography/clock.h"

namespace {

constexpr std::int32_t largest_int = std::numeric_limits<std::int32_t>::max();

// Millisecond readings wrap after 2^31 - 1 ms, so times are compared and subtracted modulo 2^32:
// the result is the signed distance from `from` to `to`, right across the wrap. (So a jump of more
// than 2^31 - 1 ms between two readings reads as a step back.)
std::int32_t ms_from_to(std::int32_t from, std::int32_t to) {
    const std::uint32_t difference =
        static_cast<std::uint32_t>(to) - static_cast<std::uint32_t>(from);
    return static_cast<std::int32_t>(difference);
}

// The phase's length is added in floating point and truncated, then wrapped like the clock.
std::int32_t deadline_after(std::int32_t started_ms) {
    const double deadline =
        static_cast<double>(started_ms) + static_cast<double>(scene.phase_length_ms);
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(static_cast<std::int64_t>(deadline)));
}

void start_phase() {
    scene.phase_started_ms = elapsed_ms();
    scene.phase_deadline_ms = deadline_after(scene.phase_started_ms);
}

void set_ring_scale(std::int32_t from_ms, std::int32_t to_ms) {
    scene.ring_scale = static_cast<float>(static_cast<double>(ms_from_to(from_ms, to_ms)) /
                                          static_cast<double>(scene.phase_length_ms));
    if (scene.ring_scale > 1.0f) {
        scene.ring_scale = 1.0f;
    } else if (scene.ring_scale < 0.0f) {
        scene.ring_scale = 0.0f;
    }
}

// A counter that has reached the largest int goes on from `restart` instead of overflowing.
std::int32_t count_on(std::int32_t counter, std::int32_t restart) {
    return counter < largest_int ? counter + 1 : restart;
}

// Past the largest int, the frame count goes on from the value that keeps the spin one degree a
// frame ahead, and the cycle count from the smallest value that keeps the plume's alternation and
// is not 0, which belongs to the call that resets the cycle.
constexpr std::int32_t total_frames_restart = largest_int % 360 + 1;
constexpr std::int32_t cycle_frames_restart = 2;

void end_phase() {
    start_phase();  // the next phase is timed from now, not from the old deadline
    if (scene.phase == Hold) {
        if (!(scene.rise_step > 0.0f)) {
            scene.rise_step = static_cast<float>(999.0 / static_cast<double>(scene.cycle_frames));
        }
        scene.core_height = 1.0f;
    } else if (scene.phase == Shrink) {
        scene.cycle_frames = 0;
        scene.core_height = 0.0f;
        new_camera_path();
    }
    scene.phase = (scene.phase + 1) % 4;
}

}  // namespace

void advance_scene(RedisplayRequest request_redisplay) {
    if (scene.phase_started_ms == scene.phase_deadline_ms) {
        start_phase();
    }

    if (scene.phase == Grow) {
        set_ring_scale(scene.phase_started_ms, elapsed_ms());
    } else if (scene.phase == Shrink) {
        set_ring_scale(elapsed_ms(), scene.phase_deadline_ms);
    } else {
        scene.ring_scale = 1.0f;
    }

    if (ms_from_to(elapsed_ms(), scene.phase_deadline_ms) <= 0) {
        end_phase();
    }

    scene.spin_degrees = static_cast<float>(scene.total_frames % 360);
    scene.total_frames = count_on(scene.total_frames, total_frames_restart);

    if (scene.core_height > 0.0f) {
        scene.core_height = static_cast<float>(static_cast<double>(scene.core_height) +
                                               static_cast<double>(scene.rise_step));
    }

    place_camera();
    request_redisplay();
    scene.cycle_frames = count_on(scene.cycle_frames, cycle_frames_restart);
}

void on_idle() {
    advance_scene(glutPostRedisplay);
}
