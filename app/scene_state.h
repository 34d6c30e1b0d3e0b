// The one record of animation state. Start-up fills it, the idle callback is
// its only writer afterwards, and the display callback only reads it.
#pragma once

#include <cstdint>

// The four phases of the cycle, as stored in SceneState::phase.
enum Phase : std::int32_t { Grow = 0, Hold = 1, Ascend = 2, Shrink = 3 };

struct SceneState {
    // Display lists, compiled once at start-up.
    std::uint32_t inner_ring_list = 0;
    std::uint32_t middle_ring_list = 0;
    std::uint32_t outer_ring_list = 0;
    std::uint32_t core_list = 0;
    std::uint32_t plume_list_odd = 0;
    std::uint32_t plume_list_even = 0;

    // Fixed settings.
    float phase_length_ms = 1000.0f;  // the only field with a static value other than zero
    std::int32_t full_turn_steps = 0;
    std::int32_t half_turn_steps = 0;
    std::int32_t distance_span = 0;
    std::int32_t sweep_frames = 0;
    float pi = 0.0f;

    // Frame counters.
    std::int32_t total_frames = 0;
    std::int32_t cycle_frames = 0;

    // The cycle; milliseconds are readings of elapsed_ms().
    std::int32_t phase = Grow;
    std::int32_t phase_started_ms = 0;
    std::int32_t phase_deadline_ms = 0;
    float ring_scale = 0.0f;    // factor, 0 to 1
    float spin_degrees = 0.0f;  // whole degrees, 0 to 359
    float core_height = 0.0f;   // scene units along +z; 0 while the core is not aloft
    float rise_step = 0.0f;     // scene units per frame; 0 until calibrated

    // The camera; angles in radians, distances in scene units.
    float azimuth_from = 0.0f;
    float azimuth_to = 0.0f;
    float elevation_from = 0.0f;
    float elevation_to = 0.0f;
    float camera_distance = 0.0f;
    float azimuth = 0.0f;
    float elevation = 0.0f;
    float eye_x = 0.0f;
    float eye_y = 0.0f;
    float eye_z = 0.0f;
    float target_x = 0.0f;
    float target_y = 0.0f;
    float target_z = 0.0f;
};

extern SceneState scene;
