/*
 * Turns five random draws into the ends and the distance of one cycle's camera path, then places
 * the eye and its target on it frame by frame. The results live in the shared scene:
 * lay_camera_path writes the path's ends and place_camera reads them with the frame count, so a
 * path must be laid first. The timeline sets cycle_frames to 0 as it draws a new path, which puts
 * the next frame at the path's start.
 */
#include "choreography/camera_path.h"

#include <cmath>

#include "app/scene_state.h"
#include "choreography/random_source.h"

namespace {

// The draw's remainder modulo steps, as a multiple of pi / divisor.
double angle_from(std::int32_t draw, std::int32_t steps, std::int32_t divisor) {
    return static_cast<double>(draw % steps) * static_cast<double>(scene.pi) /
           static_cast<double>(divisor);
}

float azimuth_from_draw(std::int32_t draw) {
    return static_cast<float>(angle_from(draw, scene.full_turn_steps, scene.half_turn_steps));
}

float elevation_from_draw(std::int32_t draw) {
    // Taking off pi/8 lets a path dip below its orbit centre: a remainder of 0 gives -pi/8.
    return static_cast<float>(angle_from(draw, scene.half_turn_steps, scene.full_turn_steps) -
                              static_cast<double>(scene.pi) * 0.125);
}

// Nothing is clamped, so past `sweep` frames the result runs on beyond `to`. From 1 to 3 with a
// sweep of 400, frame 100 gives 2 * 100 / 400 + 1 = 1.5.
float along_path(float from, float to, double frames, double sweep) {
    const double start = from;
    return static_cast<float>((static_cast<double>(to) - start) * frames / sweep + start);
}

}  // namespace

void new_camera_path() {
    // A braced list is evaluated from left to right, so the draws keep their order.
    lay_camera_path({next_random(), next_random(), next_random(), next_random(), next_random()});
}

void lay_camera_path(const PathDraws& draws) {
    scene.azimuth_from = azimuth_from_draw(draws.azimuth_from);
    scene.azimuth_to = azimuth_from_draw(draws.azimuth_to);
    // With a span of 100, a draw of 250 leaves 50 and gives 114; the 64 keeps the eye away from
    // the centre.
    scene.camera_distance = static_cast<float>(draws.distance % scene.distance_span + 64);
    scene.elevation_from = elevation_from_draw(draws.elevation_from);
    scene.elevation_to = elevation_from_draw(draws.elevation_to);
}

void place_camera() {
    const double frames = scene.cycle_frames;
    const double sweep = scene.sweep_frames;
    scene.azimuth = along_path(scene.azimuth_from, scene.azimuth_to, frames, sweep);
    scene.elevation = along_path(scene.elevation_from, scene.elevation_to, frames, sweep);

    const double azimuth = scene.azimuth;
    const double elevation = scene.elevation;
    const double distance = scene.camera_distance;
    const double core_height = scene.core_height;
    // The orbit is centred on (0, 0, core_height / 2); with both angles 0 the eye lies straight
    // along +z from there.
    scene.eye_y = static_cast<float>(std::sin(elevation) * distance);
    scene.eye_x = static_cast<float>(std::sin(azimuth) * distance * std::cos(elevation));
    scene.eye_z =
        static_cast<float>(std::cos(azimuth) * distance * std::cos(elevation) + core_height * 0.5);

    // The aiming factors are the floats nearest -1/9, 1/3 and 1/9.
    const double eye_x = scene.eye_x;
    const double eye_y = scene.eye_y;
    const double eye_z = scene.eye_z;
    scene.target_x = static_cast<float>(eye_x * static_cast<double>(-0.11111111f));
    scene.target_y = static_cast<float>(eye_y * static_cast<double>(-0.11111111f));
    scene.target_z = static_cast<float>(core_height * static_cast<double>(0.33333334f) -
                                        eye_z * static_cast<double>(0.11111111f));
}
