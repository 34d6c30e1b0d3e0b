// The ring lists, as compiled: structure, colours and exact vertices.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "geometry/ring.h"
#include "tests/scene_fixture.h"
#include "tests/vertex_probe.h"

namespace {

// The three colours that a ring may set, each under the GL call that sets it: deep goes through
// the pointer form glColor4dv, the other two through glColor4d.
const Call white{"glColor4d", {1.0, 1.0, 1.0, 1.0}};
const Call ice{"glColor4d", {0.5, 1.0, 1.0, 0.9}};
const Call deep{"glColor4dv", {0.12, 0.6, 0.8, 0.6}};

// A corner takes two commands, since GL's colour is state that the next vertex picks up: the
// colour comes first, then its vertex.
struct RecordedCorner {
    Call colour;
    Call vertex;
};

// The corners of one sector's two glBegin batches, kept apart because the bounds are read from the
// quads alone.
struct RecordedSector {
    std::vector<RecordedCorner> quad_corners;
    std::vector<RecordedCorner> triangle_corners;
};

bool is_colour(const Call& call) {
    return call == white || call == ice || call == deep;
}

// Splits a ring list into its sectors, checking the batch structure on the way.
std::vector<RecordedSector> sectors_of(const std::vector<Call>& list) {
    // A whole sector is 706 commands: 2 x 324 for the quads, 2 x 27 for the triangles, and a
    // glBegin and glEnd around each batch. Nothing in the list says how many sectors there are, so
    // the caller compares the count.
    std::vector<RecordedSector> sectors;
    std::size_t at = 0;
    const auto expect_call = [&](const Call& call) {
        EXPECT_LT(at, list.size());
        if (at < list.size()) {
            EXPECT_EQ(list[at], call) << "command " << at;
        }
        // Moves on even after a mismatch or past the end, so that the loop below ends on a short
        // list too.
        ++at;
    };
    const auto corners = [&](std::size_t count) {
        std::vector<RecordedCorner> found;
        // Reads pairs, so both commands must lie within the list. A list that stops early gives
        // fewer corners, and the glEnd expected next then reports it.
        for (std::size_t i = 0; i < count && at + 1 < list.size(); ++i, at += 2) {
            EXPECT_TRUE(is_colour(list[at])) << "command " << at << " is " << list[at];
            EXPECT_STREQ(list[at + 1].name, "glVertex3d") << "command " << at + 1;
            // The rings are flat: each corner has z = 0.
            EXPECT_EQ(list[at + 1].arg(2), 0.0);
            found.push_back({list[at], list[at + 1]});
        }
        return found;
    };
    while (at < list.size()) {
        RecordedSector sector;
        expect_call({"glBegin", {GL_QUADS}});
        sector.quad_corners = corners(324);
        expect_call({"glEnd", {}});
        expect_call({"glBegin", {GL_TRIANGLES}});
        sector.triangle_corners = corners(27);
        expect_call({"glEnd", {}});
        sectors.push_back(sector);
        // After one misplaced command, each later one would be reported as well. HasFailure covers
        // the whole running test, so an earlier failure also ends the loop after one sector.
        if (::testing::Test::HasFailure()) {
            break;
        }
    }
    return sectors;
}

struct RingCase {
    const char* name;
    // A pointer to member, since the list's id is read from the scene only once the program has
    // started.
    std::uint32_t SceneState::*list;
    // Where each sector ends, in radians as floats, and by its length the number of sectors: three
    // sectors end at 2.0943952, 4.1887903 and 6.2831855, a full turn.
    std::vector<float> sector_ends;
    // The two radii of the ring and five between them, at 0.16, 0.38, 0.5, 0.62 and 0.84 of its
    // width: for 60 to 75, 60 + 0.62 x 15 = 69.3.
    std::set<float> radius_levels;
};

const RingCase ring_cases[] = {
    {"inner",
     &SceneState::inner_ring_list,
     {3.1415927f, 6.2831855f},
     {60.0f, 62.4f, 65.7f, 67.5f, 69.3f, 72.6f, 75.0f}},
    {"middle",
     &SceneState::middle_ring_list,
     {2.0943952f, 4.1887903f, 6.2831855f},
     {100.0f, 101.6f, 103.8f, 105.0f, 106.2f, 108.4f, 110.0f}},
    {"outer",
     &SceneState::outer_ring_list,
     {0.7853982f, 1.5707964f, 2.3561945f, 3.1415927f, 3.9269910f, 4.7123890f, 5.4977875f,
      6.2831855f},
     {155.0f, 156.6f, 158.8f, 160.0f, 161.2f, 163.4f, 165.0f}},
};

TEST(RingLists, EverySectorHoldsTheOrnamentBetweenItsExactBounds) {
    start_program();
    std::vector<Call> first_sector_colours;
    for (const RingCase& ring : ring_cases) {
        const std::vector<RecordedSector> sectors = sectors_of(recording::list(scene.*ring.list));
        // Stops the test on a wrong count, which keeps sector_ends[i] within range below.
        ASSERT_EQ(sectors.size(), ring.sector_ends.size()) << ring.name;
        float sector_start = 0.0f;
        for (std::size_t i = 0; i < sectors.size(); ++i) {
            const RecordedSector& sector = sectors[i];
            // The first corner lies at the sector's start, R62 at angle 0 in the first sector.
            const Call& first = sector.quad_corners.front().vertex;
            // Coordinates fix an angle only up to whole turns, so the expected bound goes to
            // angle_of with the vertex. At the last end, 6.2831855, the vertex all but coincides
            // with the one at 0.
            EXPECT_EQ(angle_of(first, sector_start), sector_start) << ring.name << " sector " << i;
            // The quad batch ends exactly at the sector's end, where the next sector begins.
            const Call& last_quad = sector.quad_corners.back().vertex;
            EXPECT_EQ(angle_of(last_quad, ring.sector_ends[i]), ring.sector_ends[i])
                << ring.name << " sector " << i;

            std::vector<Call> colours;
            std::set<float> radii;
            int counts[3] = {0, 0, 0};
            for (const auto* batch : {&sector.quad_corners, &sector.triangle_corners}) {
                for (const RecordedCorner& corner : *batch) {
                    // A corner's angle and radius are floats; the vertex is formed in double.
                    const double middle = (sector_start + ring.sector_ends[i]) / 2.0;
                    const double angle = angle_of(corner.vertex, middle);
                    const double radius = radius_of(corner.vertex);
                    // Compares for exact equality: a vertex formed in float arithmetic would
                    // differ in its last digits and fail.
                    EXPECT_EQ(corner.vertex, Call("glVertex3d", {std::cos(angle) * radius,
                                                                 std::sin(angle) * radius, 0.0}))
                        << ring.name << " sector " << i;
                    colours.push_back(corner.colour);
                    radii.insert(radius_of(corner.vertex));
                    // Whatever is neither white nor ice counts as deep, as sectors_of has already
                    // checked that the colour is one of the three.
                    counts[corner.colour == white ? 0 : corner.colour == ice ? 1 : 2] += 1;
                }
            }
            // The three counts add up to the sector's corners: 35 + 136 + 180 = 351 = 324 + 27.
            EXPECT_EQ(counts[0], 35) << ring.name << " white";
            EXPECT_EQ(counts[1], 136) << ring.name << " ice";
            EXPECT_EQ(counts[2], 180) << ring.name << " deep";
            EXPECT_EQ(radii, ring.radius_levels) << ring.name << " sector " << i;
            // Every sector of every ring sets the same colours in the same order.
            if (first_sector_colours.empty()) {
                // The inner ring's first sector becomes the pattern for all the others, whatever
                // their angle and radius.
                first_sector_colours = colours;
            }
            EXPECT_EQ(colours, first_sector_colours) << ring.name << " sector " << i;
            EXPECT_EQ(sector.triangle_corners.back().colour, deep);
            // The next sector must start at this very float, so a gap or an overlap fails there.
            sector_start = ring.sector_ends[i];
        }
    }
}

TEST(RingLists, FirstVertexOfTheInnerRingIsItsR62OnTheXAxis) {
    start_program();
    const std::vector<Call>& inner = recording::list(scene.inner_ring_list);
    ASSERT_GE(inner.size(), 3u);
    EXPECT_EQ(inner[0], Call("glBegin", {GL_QUADS}));
    EXPECT_EQ(inner[1], ice);
    // The float 69.3 widened to double is 69.30000305175781; at angle 0 the cosine is 1 and the
    // sine 0, so no rounding is added.
    EXPECT_EQ(inner[2], Call("glVertex3d", {69.30000305175781, 0.0, 0.0}));
}

TEST(RingLists, SectorCountsAndRadiiThatAreNoError) {
    struct Case {
        const char* what;
        float inner_radius, outer_radius;
        std::int32_t sectors;
        std::size_t sector_count;
        std::set<float> radii;
    };
    const Case cases[] = {
        {"one sector", 60.0f, 75.0f, 1, 1, {60.0f, 62.4f, 65.7f, 67.5f, 69.3f, 72.6f, 75.0f}},
        {"no sectors", 60.0f, 75.0f, 0, 0, {}},
        {"a negative count", 60.0f, 75.0f, -1, 0, {}},
        {"equal radii", 50.0f, 50.0f, 2, 2, {50.0f}},
    };
    for (const Case& c : cases) {
        start_program();
        // Drops what the program's start recorded, so that calls[0] is the first call of
        // build_ring_list and the new list gets id 1.
        recording::reset();
        scene.inner_ring_list = 0;
        build_ring_list(&scene.inner_ring_list, c.inner_radius, c.outer_radius, c.sectors);
        EXPECT_EQ(scene.inner_ring_list, 1u) << c.what;
        const std::vector<Call>& calls = recording::calls();
        ASSERT_GE(calls.size(), 3u) << c.what;
        EXPECT_EQ(calls[0], Call("glGenLists", {1})) << c.what;
        EXPECT_EQ(calls[1], Call("glNewList", {1, GL_COMPILE})) << c.what;
        EXPECT_EQ(calls.back(), Call("glEndList", {})) << c.what;

        // With a count of 0 or below the list is still made, but empty, and sectors_of finds no
        // sector in it.
        const std::vector<RecordedSector> sectors = sectors_of(recording::list(1));
        EXPECT_EQ(sectors.size(), c.sector_count) << c.what;
        std::set<float> radii;
        for (const RecordedSector& sector : sectors) {
            // The quads alone touch all seven levels. With equal radii the levels fall together,
            // and the set holds just 50.
            for (const RecordedCorner& corner : sector.quad_corners) {
                radii.insert(radius_of(corner.vertex));
            }
        }
        EXPECT_EQ(radii, c.radii) << c.what;
        if (c.sectors == 1) {
            // One sector spans the full turn; 6.3, just above it, tells its end from angle 0.
            EXPECT_EQ(angle_of(sectors[0].quad_corners.back().vertex, 6.3), 6.2831855f);
        }
    }
}

}  // namespace
