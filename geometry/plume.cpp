/*
 * Compiles a paraboloid of triangle strips into a display list, one strip per segment from the tip
 * to the rim. The scene supplies only pi; the shape comes from the arguments and the colour from
 * the ring number alone. A GL context must be current, and the list's name is stored before
 * compiling starts.
 */
#include "geometry/plume.h"

#include <GL/gl.h>

#include <cmath>

#include "app/scene_state.h"

namespace {

constexpr int segment_count = 11;
constexpr int ring_count = 8;

// The float nearest 1/11; multiplying by it does not round like dividing by 11.
constexpr float one_eleventh = 0.09090909f;

float boundary_angle(int boundary) {
    return static_cast<float>(static_cast<double>(boundary) * static_cast<double>(scene.pi) * 2.0 *
                              static_cast<double>(one_eleventh));
}

void set_ring_colour(int ring) {
    const double share = static_cast<double>(ring) * 0.14285714285714285;  // the double nearest 1/7
    // Squaring keeps the rings near the tip close to white: ring 0 has fade 0, ring 7 has 1 and so
    // the colour (0, 0.3, 0.5).
    const double fade = static_cast<float>(share * share);
    glColor4d(1.0 - fade, 1.0 - 0.7 * fade, 1.0 - 0.5 * fade, 0.3);
}

}  // namespace

void build_plume_list(std::uint32_t* out_list, float radius_step, float drop_factor,
                      std::int32_t apex_height) {
    *out_list = glGenLists(1);
    glNewList(*out_list, GL_COMPILE);
    const double apex = static_cast<float>(apex_height);
    float start_angle = 0.0f;
    for (int segment = 0; segment < segment_count; ++segment) {
        // Each end angle is handed on as the next start, so neighbouring strips share vertices.
        const float end_angle = boundary_angle(segment + 1);
        const double cos_start = std::cos(static_cast<double>(start_angle));
        const double sin_start = std::sin(static_cast<double>(start_angle));
        const double cos_end = std::cos(static_cast<double>(end_angle));
        const double sin_end = std::sin(static_cast<double>(end_angle));
        glBegin(GL_TRIANGLE_STRIP);
        // At ring 0 the radius is 0, so both vertices meet at the tip and the strip's first
        // triangle has no area.
        for (int ring = 0; ring < ring_count; ++ring) {
            const double radius = static_cast<double>(ring) * static_cast<double>(radius_step);
            // With an apex of 10 and a factor of 0.5, ring 2 lies at 10 - 4 * 0.5 = 8.
            const double height =
                apex - static_cast<double>(ring * ring) * static_cast<double>(drop_factor);
            set_ring_colour(ring);
            glVertex3d(radius * cos_start, radius * sin_start, height);
            glVertex3d(radius * cos_end, radius * sin_end, height);
        }
        glEnd();
        start_angle = end_angle;
    }
    glEndList();
}
