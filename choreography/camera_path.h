// The camera's random path: drawn once a cycle, followed frame by frame.
#pragma once

#include <cstdint>

// Five numbers of the random source (0 to 32767), in the order a path draws them.
struct PathDraws {
    std::int32_t azimuth_from;
    std::int32_t azimuth_to;
    std::int32_t distance;
    std::int32_t elevation_from;
    std::int32_t elevation_to;
};

// Draws the next cycle's path from the random source.
void new_camera_path();

// Sets the path that five draws give: start and end azimuth and elevation (radians) and the
// distance of the eye from its orbit centre (scene units), held for the cycle.
void lay_camera_path(const PathDraws& draws);

// Moves the camera one frame along its path and aims it, rising with the core.
void place_camera();
