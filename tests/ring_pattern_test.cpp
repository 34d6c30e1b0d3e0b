// The ornament's rows as data: they must tile the sector, mirror as designed and wind as built.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "geometry/ring_pattern.h"

namespace {

// A corner in flattened coordinates: the curved sector becomes the unit square, where a complete
// tiling has an area of exactly 1.
struct Point {
    double t;  // angle fraction
    double f;  // share of the way from the inner to the outer edge
};

using Polygon = std::vector<Point>;

// Keeps the corners in table order, since the winding test depends on it.
template <std::size_t corner_count>
Polygon polygon_of(const Piece<corner_count>& piece, int band_step) {
    Polygon polygon;
    for (const Corner& corner : piece) {
        polygon.push_back(
            {fraction_value(corner.fraction, band_step), radius_level_factor[corner.level]});
    }
    return polygon;
}

// Every piece of one sector, in the order they are drawn, with a name for messages.
std::vector<std::pair<std::string, Polygon>> sector_pieces() {
    // Band rows are repeated for each step, while head quads and triangles appear once. Row
    // numbers in the names start at 1 and begin again for each table and each band step.
    std::vector<std::pair<std::string, Polygon>> pieces;
    int row = 0;
    for (const Quad& quad : head_quads) {
        pieces.emplace_back("head quad " + std::to_string(++row), polygon_of(quad, 0));
    }
    for (int k = first_band_step; k <= last_band_step; ++k) {
        row = 0;
        for (const Quad& quad : band_quads) {
            pieces.emplace_back("band step " + std::to_string(k) + " quad " + std::to_string(++row),
                                polygon_of(quad, k));
        }
    }
    row = 0;
    for (const Triangle& triangle : head_triangles) {
        pieces.emplace_back("triangle " + std::to_string(++row), polygon_of(triangle, 0));
    }
    return pieces;
}

// Shoelace formula: positive for counter-clockwise corners in the (t, f) plane, negative for
// clockwise. The unit square (0,0), (1,0), (1,1), (0,1) adds up 0 + 1 + 1 + 0 = 2 and gives 1. An
// empty polygon gives 0, which is how pieces that do not meet count as sharing nothing.
double signed_area(const Polygon& polygon) {
    double twice = 0.0;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const Point& a = polygon[i];
        const Point& b = polygon[(i + 1) % polygon.size()];
        twice += a.t * b.f - b.t * a.f;
    }
    return twice / 2.0;
}

Polygon counter_clockwise(Polygon polygon) {
    if (signed_area(polygon) < 0.0) {
        std::reverse(polygon.begin(), polygon.end());
    }
    return polygon;
}

// Walking counter-clockwise, a convex polygon never turns right, so the cross product of each two
// successive edges must not be negative. The small tolerance lets corners on a straight line pass
// despite rounding. intersection() gives correct results only for a convex clip polygon.
bool is_convex(const Polygon& polygon) {
    const Polygon ccw = counter_clockwise(polygon);
    for (std::size_t i = 0; i < ccw.size(); ++i) {
        const Point& a = ccw[i];
        const Point& b = ccw[(i + 1) % ccw.size()];
        const Point& c = ccw[(i + 2) % ccw.size()];
        if ((b.t - a.t) * (c.f - b.f) - (b.f - a.f) * (c.t - b.t) < -1e-12) {
            return false;
        }
    }
    return true;
}

// The part of `subject` inside the convex polygon `clip` (Sutherland-Hodgman).
Polygon intersection(const Polygon& subject, const Polygon& clip) {
    // With the clip polygon counter-clockwise, its inside lies to the left of each edge, where
    // side() is positive.
    Polygon result = counter_clockwise(subject);
    const Polygon edges = counter_clockwise(clip);
    // Each edge cuts away the part of the result on its outer side, and the next edge works on
    // what is left. The loop stops early once nothing remains.
    for (std::size_t i = 0; i < edges.size() && !result.empty(); ++i) {
        const Point& a = edges[i];
        const Point& b = edges[(i + 1) % edges.size()];
        const auto side = [&](const Point& p) {
            return (b.t - a.t) * (p.f - a.f) - (b.f - a.f) * (p.t - a.t);
        };
        Polygon kept;
        for (std::size_t j = 0; j < result.size(); ++j) {
            const Point& p = result[j];
            const Point& q = result[(j + 1) % result.size()];
            const double sp = side(p);
            const double sq = side(q);
            if (sp >= 0.0) {
                kept.push_back(p);
            }
            // The edge from p to q crosses the clip line, and side() changes linearly along it:
            // with sp = 3 and sq = -1 the crossing lies at s = 3 / 4 of the way. One value is
            // negative and the other is not, so the divisor cannot be 0.
            if ((sp >= 0.0) != (sq >= 0.0)) {
                const double s = sp / (sp - sq);
                kept.push_back({p.t + (q.t - p.t) * s, p.f + (q.f - p.f) * s});
            }
        }
        result = kept;
    }
    return result;
}

TEST(RingPattern, PiecesTileTheSectorWithoutGapOrOverlap) {
    const auto pieces = sector_pieces();
    // 21 head quads, 5 band quads in each of 12 steps and 9 triangles: 21 + 60 + 9 = 90.
    ASSERT_EQ(pieces.size(), 90u);
    double total_area = 0.0;
    for (const auto& [name, polygon] : pieces) {
        EXPECT_TRUE(is_convex(polygon)) << name;
        EXPECT_GT(std::abs(signed_area(polygon)), 1e-6) << name << " has no area";
        for (const Point& p : polygon) {
            EXPECT_TRUE(p.t >= 0.0 && p.t <= 1.0 && p.f >= 0.0 && p.f <= 1.0) << name;
        }
        // The tables mix both windings, so signed areas would partly cancel out.
        total_area += std::abs(signed_area(polygon));
    }
    // Inside the unit sector, a total area of 1 with no overlap leaves no gap.
    EXPECT_NEAR(total_area, 1.0, 1e-12);
    // Compares each pair once. Neighbours that share only an edge or a corner leave a sliver
    // without area, hence a limit on the area instead of a demand for an empty intersection.
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        for (std::size_t j = i + 1; j < pieces.size(); ++j) {
            const double shared =
                std::abs(signed_area(intersection(pieces[i].second, pieces[j].second)));
            EXPECT_LT(shared, 1e-12) << pieces[i].first << " overlaps " << pieces[j].first;
        }
    }
}

// Reflects by number: value 0 and R100 change places, and applying it twice gives the level back.
// This relies on the levels being numbered symmetrically from the inner to the outer edge.
RadiusLevel mirrored(RadiusLevel level) {
    return static_cast<RadiusLevel>(R100 - level);
}

// Only the levels change; corner order, fractions and colours stay, so the mirrored piece winds
// the other way.
template <std::size_t n>
Piece<n> mirror_of(Piece<n> piece) {
    for (Corner& corner : piece) {
        corner.level = mirrored(corner.level);
    }
    return piece;
}

bool same_corner(const Corner& a, const Corner& b) {
    return a.level == b.level && a.fraction == b.fraction && a.colour == b.colour;
}

template <std::size_t n>
bool same_corners_in_order(const Piece<n>& a, const Piece<n>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), same_corner);
}

// For a piece that is its own mirror image: the reflection swaps its inner and outer corners, so
// the same corners come back in a different order.
template <std::size_t n>
bool same_corners_in_any_order(const Piece<n>& a, const Piece<n>& b) {
    return std::is_permutation(a.begin(), a.end(), b.begin(), same_corner);
}

template <std::size_t n>
double mean_level(const Piece<n>& piece) {
    double sum = 0.0;
    for (const Corner& corner : piece) {
        sum += radius_level_factor[corner.level];
    }
    return sum / n;
}

// Row indices are counted from 0 here, while the messages count from 1.
template <std::size_t n, std::size_t count>
void expect_mirror_structure(const char* table, const Piece<n> (&rows)[count],
                             const std::vector<int>& symmetric,
                             const std::vector<std::pair<int, int>>& pairs) {
    std::vector<int> covered;
    for (int row : symmetric) {
        EXPECT_TRUE(same_corners_in_any_order(rows[row], mirror_of(rows[row])))
            << table << " row " << row + 1 << " is not its own mirror image";
        covered.push_back(row);
    }
    for (const auto& [inner, outer] : pairs) {
        EXPECT_EQ(outer, inner + 1) << table << ": mirror pairs stand next to each other";
        EXPECT_TRUE(same_corners_in_order(mirror_of(rows[inner]), rows[outer]))
            << table << " rows " << inner + 1 << " and " << outer + 1 << " are not mirrors";
        // Strictly less, so a pair listed with its outer row first fails even though the two rows
        // mirror each other.
        EXPECT_LT(mean_level(rows[inner]), mean_level(rows[outer]))
            << table << " row " << inner + 1 << " should be the inner one";
        covered.insert(covered.end(), {inner, outer});
    }
    // Sorted, the rows named must be exactly 0 to count - 1, so a row left out or named twice
    // fails. The band quads give 4, 0, 1, 2, 3, which sorts to 0 to 4.
    std::sort(covered.begin(), covered.end());
    std::vector<int> all(count);
    for (std::size_t i = 0; i < count; ++i) {
        all[i] = static_cast<int>(i);
    }
    EXPECT_EQ(covered, all) << table << ": every row is its own mirror or one of a pair";
}

TEST(RingPattern, RowsAreMirrorSymmetricAboutTheMiddleRadius) {
    expect_mirror_structure("head quads", head_quads, {0, 1, 2, 3, 4, 5, 16},
                            {{6, 7}, {8, 9}, {10, 11}, {12, 13}, {14, 15}, {17, 18}, {19, 20}});
    expect_mirror_structure("band quads", band_quads, {4}, {{0, 1}, {2, 3}});
    expect_mirror_structure("head triangles", head_triangles, {4},
                            {{0, 1}, {2, 3}, {5, 6}, {7, 8}});
}

TEST(RingPattern, WindingAsBuiltSeenFromPlusZ) {
    // On a real ring, the pieces' corners are points on circles; orientation follows the
    // corners' order in the x-y plane.
    int quads_ccw = 0;
    int triangles_ccw = 0;
    int clockwise = 0;
    for (const auto& [name, polygon] : sector_pieces()) {
        double twice_area = 0.0;
        for (std::size_t i = 0; i < polygon.size(); ++i) {
            const auto xy = [](const Point& p) {
                // Uses a ring from radius 60 to 75 and a sector of half a turn. Angle runs
                // counter-clockwise and radius outwards, so the sign here is the opposite of
                // signed_area() in the (t, f) plane.
                const double radius = 60.0 + 15.0 * p.f;
                const double angle = p.t * 3.14159265358979;
                return std::pair<double, double>{radius * std::cos(angle),
                                                 radius * std::sin(angle)};
            };
            const auto [ax, ay] = xy(polygon[i]);
            const auto [bx, by] = xy(polygon[(i + 1) % polygon.size()]);
            twice_area += ax * by - bx * ay;
        }
        // Only the sign matters, so the doubled area is not halved.
        if (twice_area > 0.0) {
            (polygon.size() == 4 ? quads_ccw : triangles_ccw) += 1;
        } else {
            ++clockwise;
        }
    }
    // The three counts follow from the mirror structure, as each pair has one piece of either
    // winding. Pairs give 7 + 2 * 12 + 4 = 35 clockwise pieces. The counter-clockwise quads are 7
    // + 24 from pairs plus 7 + 12 symmetric ones, 50 in all, and the triangles are 4 + 1 = 5.
    EXPECT_EQ(quads_ccw, 50);
    EXPECT_EQ(triangles_ccw, 5);
    EXPECT_EQ(clockwise, 35);
}

TEST(RingPattern, ColourCountsOfOneSector) {
    int white_corners = 0;
    int ice_corners = 0;
    int deep_corners = 0;
    const auto count = [&](const Corner& corner, int times) {
        (corner.colour == white ? white_corners
         : corner.colour == ice ? ice_corners
                                : deep_corners) += times;
    };
    for (const Quad& quad : head_quads) {
        for (const Corner& corner : quad)
            count(corner, 1);
    }
    for (const Quad& quad : band_quads) {
        // Each band corner is drawn once per step, so it counts 12 times.
        for (const Corner& corner : quad)
            count(corner, last_band_step - first_band_step + 1);
    }
    for (const Triangle& triangle : head_triangles) {
        for (const Corner& corner : triangle)
            count(corner, 1);
    }
    // Together 180 + 136 + 35 = 351 corners, which matches 21 * 4 + 60 * 4 + 9 * 3.
    EXPECT_EQ(deep_corners, 180);
    EXPECT_EQ(ice_corners, 136);
    EXPECT_EQ(white_corners, 35);
}

TEST(RingPattern, BandJoinsTheHeadAndEndsExactlyAtTheSectorsEnd) {
    // Compared without a tolerance: edges that meet must have the very same angle fraction, or
    // their corners could land on slightly different points and leave a crack.
    EXPECT_EQ(fraction_value(T0, first_band_step), fraction_value(F40, 0));
    EXPECT_EQ(fraction_value(T1, last_band_step), 1.0);
}

}  // namespace
