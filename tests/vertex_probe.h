// Reading back where a recorded vertex lies in the x-y plane.
#pragma once

#include <cmath>

#include "tests/recording_gl.h"

// The single-precision angle a vertex was placed at, taking the turn nearest `near` (radians).
inline float angle_of(const Call& vertex, double near) {
    const double turn = 2.0 * std::acos(-1.0);
    double angle = std::atan2(vertex.arg(1), vertex.arg(0));
    angle += std::round((near - angle) / turn) * turn;
    return static_cast<float>(angle);
}

// The single-precision distance of a vertex from the z axis.
inline float radius_of(const Call& vertex) {
    return static_cast<float>(std::hypot(vertex.arg(0), vertex.arg(1)));
}
