// The plume lists, as compiled: strips, ring heights, colours and boundary angles.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/scene_fixture.h"

namespace {

// The recorded calls of one triangle strip. The three vectors run in parallel: index n in each
// belongs to ring n, counted outwards from the tip.
struct Strip {
    std::vector<Call> colours;
    std::vector<Call> start_vertices;  // ring by ring, at the segment's start angle
    std::vector<Call> end_vertices;
};

// Cuts a recorded list into strips, expecting glBegin, then eight rings of one colour and two
// vertices, then glEnd: 1 + 8 * 3 + 1 = 26 calls a strip. A call out of place is reported as a
// test failure here, and the strips read so far are returned.
std::vector<Strip> strips_of(const std::vector<Call>& list) {
    std::vector<Strip> strips;
    std::size_t at = 0;
    while (at < list.size()) {
        EXPECT_EQ(list[at++], Call("glBegin", {GL_TRIANGLE_STRIP}));
        Strip strip;
        // The bound on `at` keeps the three reads of a ring inside the list, so a list that is cut
        // off gives a strip with fewer rings instead of a read past the end.
        for (int ring = 0; ring < 8 && at + 2 < list.size(); ++ring, at += 3) {
            EXPECT_STREQ(list[at].name, "glColor4d");
            EXPECT_STREQ(list[at + 1].name, "glVertex3d");
            EXPECT_STREQ(list[at + 2].name, "glVertex3d");
            strip.colours.push_back(list[at]);
            strip.start_vertices.push_back(list[at + 1]);
            strip.end_vertices.push_back(list[at + 2]);
        }
        EXPECT_LT(at, list.size());
        if (at < list.size()) {
            EXPECT_EQ(list[at++], Call("glEnd", {}));
        }
        strips.push_back(strip);
        // After one mismatch the position in the list means nothing any more, and going on would
        // bury the first failure under many others. HasFailure looks at the whole running test, so
        // an earlier failure also stops this loop after one strip.
        if (::testing::Test::HasFailure()) {
            break;
        }
    }
    return strips;
}

// What sets the two plumes apart. `list` is a pointer to member, so the list's number is read from
// `scene` while the test runs, not when the table below is built.
struct PlumeCase {
    const char* name;
    std::uint32_t SceneState::*list;
    double radius_step;
    // The heights fall with the square of the ring: 28 - 8 * n * n for the odd plume, so ring 7 is
    // at 28 - 392 = -364, and 30 - 4 * n * n for the even one.
    std::vector<double> ring_heights;
};

const PlumeCase plume_cases[] = {
    {"odd", &SceneState::plume_list_odd, 20.0, {28, 20, -4, -44, -100, -172, -260, -364}},
    {"even", &SceneState::plume_list_even, 18.0, {30, 26, 14, -6, -34, -70, -114, -166}},
};

// Twelve boundaries for eleven segments, a full turn in steps of 2 * pi / 11; segment n lies
// between entries n and n + 1. They must stay floats: the same angles in double would give other
// sines and cosines.
const std::vector<float> boundary_angles = {0.0f,       0.5711987f, 1.1423974f, 1.7135961f,
                                            2.2847948f, 2.8559935f, 3.4271922f, 3.9983909f,
                                            4.5695896f, 5.1407881f, 5.711987f,  6.2831855f};

TEST(PlumeLists, ElevenStripsOfEightRingsBetweenExactBoundaryAngles) {
    start_program();
    for (const PlumeCase& plume : plume_cases) {
        const std::vector<Strip> strips = strips_of(recording::list(scene.*plume.list));
        ASSERT_EQ(strips.size(), 11u) << plume.name;
        for (std::size_t segment = 0; segment < strips.size(); ++segment) {
            const Strip& strip = strips[segment];
            ASSERT_EQ(strip.colours.size(), 8u);
            for (std::size_t ring = 0; ring < 8; ++ring) {
                const Call& start = strip.start_vertices[ring];
                const Call& end = strip.end_vertices[ring];
                const double radius = plume.radius_step * static_cast<double>(ring);
                const double height = plume.ring_heights[ring];
                // Bit for bit: the float boundary angles, everything else in double.
                const double from = boundary_angles[segment];
                const double to = boundary_angles[segment + 1];
                EXPECT_EQ(start, Call("glVertex3d",
                                      {radius * std::cos(from), radius * std::sin(from), height}))
                    << plume.name << " segment " << segment << " ring " << ring;
                EXPECT_EQ(
                    end, Call("glVertex3d", {radius * std::cos(to), radius * std::sin(to), height}))
                    << plume.name << " segment " << segment << " ring " << ring;
                if (ring == 0) {
                    // Both vertices at the tip: the strip's first triangle draws nothing.
                    EXPECT_TRUE(start.arg(0) == 0.0 && start.arg(1) == 0.0);
                    EXPECT_TRUE(end.arg(0) == 0.0 && end.arg(1) == 0.0);
                }
                // Neighbouring strips share their boundary vertices bit for bit.
                if (segment > 0) {
                    EXPECT_EQ(start, strips[segment - 1].end_vertices[ring]);
                }
            }
        }
    }
}

// Only the tip, ring 1 and the rim are compared with written values. Red there is 1 - g, so 48/49
// on ring 1 and 0 at the rim, where g is 1. For the rings between, just the fall of red from ring
// to ring is checked.
TEST(PlumeLists, RingColoursFadeFromWhiteAtTheTipToDeepBlueAtTheRim) {
    start_program();
    const Call tip{"glColor4d", {1.0, 1.0, 1.0, 0.3}};
    // g = 1/49 in single precision, then each channel in double.
    const Call ring_1{"glColor4d",
                      {0.9795918371528387, 0.9857142860069871, 0.9897959185764194, 0.3}};
    const Call rim{"glColor4d", {0.0, 0.30000000000000004, 0.5, 0.3}};
    for (const PlumeCase& plume : plume_cases) {
        for (const Strip& strip : strips_of(recording::list(scene.*plume.list))) {
            EXPECT_EQ(strip.colours[0], tip) << plume.name;
            EXPECT_EQ(strip.colours[1], ring_1) << plume.name;
            EXPECT_EQ(strip.colours[7], rim) << plume.name;
            for (std::size_t ring = 1; ring < 8; ++ring) {
                EXPECT_LT(strip.colours[ring].arg(0), strip.colours[ring - 1].arg(0));
            }
        }
    }
}

// Ring 1 at angle 0 has radius 20 and height 28 - 8 = 20, hence (20, 0, 20); its end vertex is 20
// times the cosine and sine of the first boundary angle, 0.5711987.
TEST(PlumeLists, FirstSegmentOfTheOddPlumeStartsOnThePlusXAxis) {
    start_program();
    const std::vector<Strip> strips = strips_of(recording::list(scene.plume_list_odd));
    ASSERT_FALSE(strips.empty());
    EXPECT_EQ(strips[0].start_vertices[1], Call("glVertex3d", {20.0, 0.0, 20.0}));
    EXPECT_EQ(strips[0].end_vertices[1],
              Call("glVertex3d", {16.825070250391864, 10.812816981220884, 20.0}));
    EXPECT_EQ(strips[0].start_vertices[0], Call("glVertex3d", {0.0, 0.0, 28.0}));
}

}  // namespace
