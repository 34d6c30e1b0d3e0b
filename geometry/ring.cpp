/*
 * Compiles a ring by drawing the tables of ring_pattern.h once per sector into a display list.
 * build_ring_list works out the radii once, then moves a start and an end angle round the circle;
 * emit_pieces walks a table, and emit_corner turns each corner's level and fraction into a
 * coloured vertex. Quads and triangles go into separate glBegin blocks, as the primitive cannot
 * change inside one.
 */
#include "geometry/ring.h"

#include <GL/gl.h>

#include <cmath>
#include <cstddef>

#include "app/scene_state.h"
#include "geometry/ring_pattern.h"

namespace {

using RadiusLevels = std::array<float, radius_level_count>;

struct Sector {
    float start;  // radians
    float end;
};

RadiusLevels radius_levels(float inner_radius, float outer_radius) {
    RadiusLevels levels{};
    const double inner = inner_radius;
    const double width = static_cast<double>(outer_radius) - inner;
    for (std::size_t level = 0; level < levels.size(); ++level) {
        levels[level] = static_cast<float>(inner + width * radius_level_factor[level]);
    }
    return levels;
}

void emit_corner(const Corner& corner, const Sector& sector, const RadiusLevels& levels,
                 int band_step) {
    // glVertex takes the colour that is current at that moment, so the colour must be set first.
    corner.colour();
    const double start = sector.start;
    const double t = fraction_value(corner.fraction, band_step);
    const float angle = static_cast<float>(start + (static_cast<double>(sector.end) - start) * t);
    const double radius = levels[corner.level];
    glVertex3d(std::cos(static_cast<double>(angle)) * radius,
               std::sin(static_cast<double>(angle)) * radius, 0.0);
}

template <std::size_t corner_count, std::size_t piece_count>
void emit_pieces(const Piece<corner_count> (&pieces)[piece_count], const Sector& sector,
                 const RadiusLevels& levels, int band_step) {
    for (const auto& piece : pieces) {
        for (const Corner& corner : piece) {
            emit_corner(corner, sector, levels, band_step);
        }
    }
}

}  // namespace

void build_ring_list(std::uint32_t* out_list, float inner_radius, float outer_radius,
                     std::int32_t sectors) {
    *out_list = glGenLists(1);
    glNewList(*out_list, GL_COMPILE);
    if (sectors >= 1) {
        const RadiusLevels levels = radius_levels(inner_radius, outer_radius);
        const double sector_count = static_cast<float>(sectors);
        Sector sector{0.0f, 0.0f};
        for (std::int32_t i = 0; i < sectors; ++i) {
            // Worked out from i + 1 rather than summed, so rounding does not pile up from sector
            // to sector.
            sector.end = static_cast<float>(static_cast<double>(i + 1) *
                                            static_cast<double>(scene.pi) * 2.0 / sector_count);
            glBegin(GL_QUADS);
            // The head's rows use fixed fractions only, so the band step of 0 has no effect on
            // them.
            emit_pieces(head_quads, sector, levels, 0);
            // Step 8 starts at 8 * 0.05 = 0.4, where the head ends; step 19 ends at 1, the next
            // sector's start.
            for (int band_step = first_band_step; band_step <= last_band_step; ++band_step) {
                emit_pieces(band_quads, sector, levels, band_step);
            }
            glEnd();
            glBegin(GL_TRIANGLES);
            emit_pieces(head_triangles, sector, levels, 0);
            glEnd();
            // Neighbouring sectors share their boundary angle bit for bit.
            sector.start = sector.end;
        }
    }
    glEndList();
}
