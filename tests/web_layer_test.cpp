// The browser page's pieces that need no browser: its GL layer's display lists against the
// command stream that the native program sends the GL (through the recording stand-in), and the
// page's parameters.
#include <gtest/gtest.h>

#include <GL/glut.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/scene_state.h"
#include "app/start_up.h"
#include "tests/recording_gl.h"
#include "web/fixed_function.h"
#include "web/page_options.h"

namespace {

using fixed_function::DisplayList;
using fixed_function::Primitive;
using fixed_function::Vertex;

// Feeds a list's recorded commands into the layer, as the browser build's GL names do.
void replay(const std::vector<Call>& commands, GLuint name) {
    // Opens the list under the same name the recorder used, so the caller can look up both sides
    // by one name.
    fixed_function::new_list(name);
    for (const Call& call : commands) {
        // Held as a std::string so that the comparisons below go by the characters of the name.
        const std::string command = call.name;
        if (command == "glBegin") {
            fixed_function::begin(static_cast<unsigned>(call.arg(0)));
        } else if (command == "glEnd") {
            fixed_function::end();
        } else if (command == "glVertex3d") {
            fixed_function::vertex(call.arg(0), call.arg(1), call.arg(2));
        } else if (command == "glColor4d" || command == "glColor4dv") {
            // Both colour calls are read the same way, with four components as arguments; the
            // recording holds the values of glColor4dv, not its pointer.
            fixed_function::colour(call.arg(0), call.arg(1), call.arg(2), call.arg(3));
        } else if (command == "glutSolidSphere") {
            fixed_function::solid_sphere(call.arg(0), static_cast<int>(call.arg(1)),
                                         static_cast<int>(call.arg(2)));
        } else {
            // ADD_FAILURE marks the test as failed but does not return, so the loop goes on and
            // end_list still closes the list.
            ADD_FAILURE() << "a list command the layer does not take: " << call;
        }
    }
    fixed_function::end_list();
}

// What the GL receives for a list, as triangles and strips: each vertex as the GL stores
// glVertex3d's doubles, in float, with the colour last given, also in float; quads as the two
// triangles (0, 1, 3) and (1, 2, 3) that Mesa's rasteriser draws.
struct Expected {
    // Triangles from every quad and triangle primitive, end to end in the order sent, three
    // vertices each.
    std::vector<Vertex> triangles;
    // One entry for each strip. Joined into one vector, they would gain triangles between the end
    // of one strip and the start of the next.
    std::vector<std::vector<Vertex>> strips;
};

// Plays the commands through a small model of the GL's state: the colour and mode last set, and
// the vertices since the last glBegin. The glEnd turns those vertices into triangles or a strip by
// its mode. A glutSolidSphere adds nothing here, so the core has a test of its own.
Expected expected_from(const std::vector<Call>& commands) {
    Expected expected;
    // The GL's initial colour is opaque white; it holds until the list gives one. A colour then
    // stays in force across later primitives, so it is not reset at glBegin.
    float colour[4] = {1, 1, 1, 1};
    GLenum mode = 0;
    std::vector<Vertex> primitive;
    for (const Call& call : commands) {
        const std::string command = call.name;
        if (command == "glColor4d" || command == "glColor4dv") {
            for (int i = 0; i < 4; ++i) {
                colour[i] = static_cast<float>(call.arg(i));
            }
        } else if (command == "glBegin") {
            mode = static_cast<GLenum>(call.arg(0));
            // Without this, the vertices of the previous primitive would be emitted again with the
            // next.
            primitive.clear();
        } else if (command == "glVertex3d") {
            // Each vertex takes a copy of the colour in force now, so a later colour command does
            // not change vertices already sent.
            primitive.push_back({{static_cast<float>(call.arg(0)), static_cast<float>(call.arg(1)),
                                  static_cast<float>(call.arg(2))},
                                 {colour[0], colour[1], colour[2], colour[3]}});
        } else if (command == "glEnd" && mode == GL_QUADS) {
            // Steps over whole quads and drops a remainder: with 6 vertices, quad 0 passes (3 < 6)
            // and quad 4 does not (7 < 6). The sum on the left also keeps an empty primitive out,
            // where an unsigned size() - 3 would wrap round.
            for (std::size_t quad = 0; quad + 3 < primitive.size(); quad += 4) {
                // The two triangles share the diagonal from corner 1 to corner 3. The second quad,
                // starting at 4, gives vertices 4, 5, 7 and 5, 6, 7. The order matters, as the
                // result is compared vertex by vertex.
                for (const std::size_t corner : {0, 1, 3, 1, 2, 3}) {
                    expected.triangles.push_back(primitive[quad + corner]);
                }
            }
        } else if (command == "glEnd" && mode == GL_TRIANGLES) {
            expected.triangles.insert(expected.triangles.end(), primitive.begin(), primitive.end());
        } else if (command == "glEnd" && mode == GL_TRIANGLE_STRIP) {
            expected.strips.push_back(primitive);
        }
    }
    return expected;
}

// Compares bytes, not values: 0.0 and -0.0 are equal to == but differ here, and a NaN matches one
// of the same bits.
bool same_bits(const Vertex& a, const Vertex& b) {
    return std::memcmp(a.position, b.position, sizeof a.position) == 0 &&
           std::memcmp(a.colour, b.colour, sizeof a.colour) == 0;
}

std::string describe(const Vertex& v) {
    char text[160];
    // %a prints a float exactly, in hexadecimal, so two values that differ only in their last bit
    // also look different in the message. The longest, such as -0x1.fffffep+127, takes 16
    // characters; seven of them and 22 of punctuation come to 134, within the buffer.
    std::snprintf(text, sizeof text, "(%a, %a, %a) colour (%a, %a, %a, %a)", v.position[0],
                  v.position[1], v.position[2], v.colour[0], v.colour[1], v.colour[2], v.colour[3]);
    return text;
}

// Compares all of expected with the count vertices of the list that start at first. An ASSERT here
// returns from this helper only: the calling test goes on, and a mismatch is reported once, not
// for every vertex after it.
void expect_vertices(const std::vector<Vertex>& expected, const DisplayList& list,
                     std::uint32_t first, std::uint32_t count, const std::string& what) {
    // Comes before the loop because the loop runs to count, and a shorter expected would be read
    // past its end.
    ASSERT_EQ(expected.size(), count) << what;
    for (std::uint32_t i = 0; i < count; ++i) {
        const Vertex& got = list.vertices[first + i];
        ASSERT_TRUE(same_bits(expected[i], got))
            << what << ", vertex " << i << ": expected " << describe(expected[i]) << ", got "
            << describe(got);
    }
}

// Compiles the scene anew before each test. Both resets come first, so that no list of an earlier
// test is left in the recorder or the layer when the tests look up the names held in scene.
class WebLayerLists : public ::testing::Test {
  protected:
    void SetUp() override {
        recording::reset();
        fixed_function::reset();
        set_scene_start_values();
        compile_scene();
    }
};

// Takes each list by two routes from the same recorded commands, through the layer by replay and
// through the model in expected_from, then compares the vertices.
TEST_F(WebLayerLists, RingsAndPlumesHoldWhatTheNativeProgramSendsBitForBit) {
    const struct {
        const char* name;
        GLuint list;
    } lists[] = {{"inner ring", scene.inner_ring_list},
                 {"middle ring", scene.middle_ring_list},
                 {"outer ring", scene.outer_ring_list},
                 {"odd plume", scene.plume_list_odd},
                 {"even plume", scene.plume_list_even}};
    for (const auto& each : lists) {
        // Adds the list's name to any failure in this pass, including those raised inside replay
        // and expect_vertices.
        SCOPED_TRACE(each.name);
        const std::vector<Call>& commands = recording::list(each.list);
        replay(commands, each.list);
        const Expected expected = expected_from(commands);
        const DisplayList& got = fixed_function::list(each.list);
        // Two empty results would match each other, so a list that recorded no geometry has to
        // fail here.
        ASSERT_FALSE(expected.triangles.empty() && expected.strips.empty());

        // The rings' quads and triangles are one draw; each of the plume's strips is its own.
        std::size_t strip = 0;
        std::vector<Vertex> triangles;
        // Strips are matched one to one, in order. Triangles are gathered over all draws first and
        // compared once after the loop, so their comparison does not depend on how the layer
        // divides them into draws.
        for (const fixed_function::Draw& draw : got.draws) {
            EXPECT_TRUE(draw.colour_per_vertex);
            if (draw.primitive == Primitive::Triangles) {
                triangles.insert(triangles.end(), got.vertices.begin() + draw.first,
                                 got.vertices.begin() + draw.first + draw.count);
            } else {
                // Stops before the index runs past the end when the layer has more strips than
                // expected; the count after the loop catches too few.
                ASSERT_LT(strip, expected.strips.size());
                expect_vertices(expected.strips[strip], got, draw.first, draw.count,
                                "strip " + std::to_string(strip));
                ++strip;
            }
        }
        EXPECT_EQ(expected.strips.size(), strip);
        // A list made only to hold the gathered triangles, since expect_vertices reads its
        // vertices from a DisplayList.
        DisplayList all_triangles;
        all_triangles.vertices = triangles;
        expect_vertices(expected.triangles, all_triangles, 0,
                        static_cast<std::uint32_t>(triangles.size()), "triangles");
    }
}

TEST_F(WebLayerLists, TheCoreIsTheToolkitsSphereInTheCurrentColourOfItsList) {
    const std::vector<Call>& commands = recording::list(scene.core_list);
    // One command before the sphere and nothing after it. That first command is not checked by
    // name; its effect is checked through the vertex colours below.
    ASSERT_EQ(2u, commands.size());
    ASSERT_EQ(Call("glutSolidSphere", {26.0, 14, 7}), commands[1]);
    replay(commands, scene.core_list);
    const DisplayList& core = fixed_function::list(scene.core_list);
    // 7 stacks, each a strip around the 14 slices, closed by its first pair again.
    ASSERT_EQ(7u, core.draws.size());
    for (const fixed_function::Draw& draw : core.draws) {
        EXPECT_EQ(Primitive::TriangleStrip, draw.primitive);
        // 14 slices have 15 pairs of vertices once the first pair is repeated to close the strip:
        // 15 * 2 = 30.
        EXPECT_EQ(30u, draw.count);
        EXPECT_FALSE(draw.colour_per_vertex) << "a colour given before the sphere is not its own";
    }
    const float colour[4] = {0.5f, 0.8f, 0.9f, 0.3f};
    // The vertices still carry the list's colour although colour_per_vertex is false for their
    // draws.
    for (const Vertex& v : core.vertices) {
        ASSERT_EQ(0, std::memcmp(colour, v.colour, sizeof colour)) << describe(v);
    }
}

TEST(WebLayer, ListsOutsideTheirCompilationAndUnknownNamesDrawNothing) {
    fixed_function::reset();
    // Static so that the lambda below can count in it without a capture.
    static int draws = 0;
    // The initialiser above runs only once in the process, so a repeated run of the test needs
    // this to start from 0.
    draws = 0;
    fixed_function::set_list_drawer(
        [](std::uint32_t, const DisplayList&, const fixed_function::Matrix&) { ++draws; });
    // Only one name is reserved, which makes name + 1 the unknown one further down.
    const std::uint32_t name = fixed_function::gen_lists(1);
    fixed_function::new_list(name);
    fixed_function::begin(GL_TRIANGLES);
    fixed_function::vertex(0, 0, 0);
    fixed_function::vertex(1, 0, 0);
    fixed_function::call_list(name);  // the list calling itself while compiled
    fixed_function::end();
    fixed_function::end_list();
    fixed_function::call_list(name + 1);
    // Covers both calls so far: the one made while the list was being compiled and the one to the
    // unknown name.
    EXPECT_EQ(0, draws);
    // An unfinished triangle is dropped, as the GL drops it.
    EXPECT_TRUE(fixed_function::list(name).draws.empty());
    fixed_function::call_list(name);
    // The finished list reaches the drawer once although it holds no draws. This also shows that
    // the drawer was installed, so the 0 above was not for want of one.
    EXPECT_EQ(1, draws);
    // Takes the counting drawer out again, so that it does not stay installed for later tests in
    // the same process.
    fixed_function::set_list_drawer(nullptr);
}

// The page's parameters.

TEST(WebPageOptions, ReadsEachModeAndItsValues) {
    // Fields that a query leaves out are expected at their defaults: seed 1, the numbers 0. Frame
    // 0 is also a valid frame, so the mode tells "?size=640x480&frame=0" from an empty query. In
    // the last row the name is split off before decoding: size%3D1 becomes the unknown name
    // "size=1", not a second size.
    const struct {
        const char* query;
        PageMode mode;
        std::uint32_t seed;
        // Tells a seed of 1 that the query gave from the default 1.
        bool seed_given;
        int fps, frame, width, height, bench;
    } cases[] = {
        {"", PageMode::Play, 1, false, 0, 0, 0, 0, 0},
        {"?", PageMode::Play, 1, false, 0, 0, 0, 0, 0},
        {"?seed=0", PageMode::Play, 0, true, 0, 0, 0, 0, 0},
        {"?seed=4294967295&fps=1000", PageMode::Play, 4294967295u, true, 1000, 0, 0, 0, 0},
        {"?fps=1&", PageMode::Play, 1, false, 1, 0, 0, 0, 0},
        {"?frame=99999&seed=7&size=4096x32", PageMode::Frame, 7, true, 0, 99999, 4096, 32, 0},
        {"?size=640x480&frame=0", PageMode::Frame, 1, false, 0, 0, 640, 480, 0},
        {"?bench=600", PageMode::Bench, 1, false, 0, 0, 0, 0, 600},
        {"?bench=1&size=32x4096&seed=3", PageMode::Bench, 3, true, 0, 0, 32, 4096, 1},
        // As browsers and share tools encode them: names and values percent-encoded.
        {"?seed=%31", PageMode::Play, 1, true, 0, 0, 0, 0, 0},
        {"?se%65d=%34%32&%66ps=3%30", PageMode::Play, 42, true, 30, 0, 0, 0, 0},
        {"?frame=7&size=640%78480", PageMode::Frame, 1, false, 0, 7, 640, 480, 0},
        {"?frame=7&size=640x480&size%3D1=2", PageMode::Frame, 1, false, 0, 7, 640, 480, 0},
    };
    for (const auto& each : cases) {
        // Fresh for each row, so that no value from an earlier query can pass for a default.
        PageOptions options;
        std::string error;
        ASSERT_TRUE(read_page_options(each.query, options, error)) << each.query << ": " << error;
        EXPECT_EQ(each.mode, options.mode) << each.query;
        EXPECT_EQ(each.seed, options.seed) << each.query;
        EXPECT_EQ(each.seed_given, options.seed_given) << each.query;
        EXPECT_EQ(each.fps, options.fps) << each.query;
        EXPECT_EQ(each.frame, options.frame) << each.query;
        EXPECT_EQ(each.width, options.width) << each.query;
        EXPECT_EQ(each.height, options.height) << each.query;
        EXPECT_EQ(each.bench, options.bench_seconds) << each.query;
    }
}

// Links as sites and mail pass them on play: names the page does not know are set aside, each
// once, and what the known names say still holds.
TEST(WebPageOptions, SetsAsideNamesThatItDoesNotKnow) {
    const struct {
        const char* query;
        // In order of first appearance. Names are case-sensitive ("Seed" is unknown), one without
        // "=" counts, and "=5" gives an empty name, while the empty pieces between "&" signs give
        // none. An unknown name may repeat, as utm_source does, where a known one would be
        // refused.
        std::vector<std::string> ignored;
        std::uint32_t seed;
        PageMode mode;
    } cases[] = {
        {"?seed=5&fbclid=IwAR0abc", {"fbclid"}, 5, PageMode::Play},
        {"?utm_source=mail&utm_medium=x&seed=7&utm_source=again",
         {"utm_source", "utm_medium"},
         7,
         PageMode::Play},
        {"?gclid=1&ref=news&frame=3&size=640x480", {"gclid", "ref"}, 1, PageMode::Frame},
        {"?Seed=9&zoom", {"Seed", "zoom"}, 1, PageMode::Play},
        {"?=5&seed=2", {""}, 2, PageMode::Play},
        {"?&seed=5", {}, 5, PageMode::Play},
        {"?seed=5&&&fps=30&", {}, 5, PageMode::Play},
    };
    for (const auto& each : cases) {
        PageOptions options;
        std::string error;
        ASSERT_TRUE(read_page_options(each.query, options, error)) << each.query << ": " << error;
        EXPECT_EQ(each.ignored, options.ignored_names) << each.query;
        EXPECT_EQ(each.seed, options.seed) << each.query;
        // The table has no column for seed_given: a seed other than the default 1 must be marked
        // as given, and rows with seed 1 pass either way.
        EXPECT_TRUE(options.seed_given || each.seed == 1) << each.query;
        EXPECT_EQ(each.mode, options.mode) << each.query;
    }
}

TEST(WebPageOptions, RefusesBadParametersWithOneLine) {
    // Names are compared decoded, so s%65ed repeats seed, and a repeat is refused even with the
    // same value. A "+" becomes a space, and a "%" without two hex digits stays as it is. In
    // messages, control characters and bytes that are not valid UTF-8 appear as \xNN: %C2%85 is
    // valid but encodes a control character, and %ED%A0%80 encodes a surrogate, which UTF-8 does
    // not allow. The seed 4294967296 is one past 32 bits and must not wrap to 0.
    const struct {
        const char* query;
        const char* message;
    } cases[] = {
        // A link as shared still gets the refusals of its known names.
        {"?fbclid=x&seed=-1", "seed: '-1' is not a whole number from 0 to 4294967295"},
        {"?seed=1&utm_source=mail&seed=2", "seed is given twice"},
        {"?ref=a&frame=1&size=640x480&bench=5", "frame and bench cannot be given together"},
        {"?seed", "seed: '' is not a whole number from 0 to 4294967295"},
        {"?seed=", "seed: '' is not a whole number from 0 to 4294967295"},
        {"?seed=-1", "seed: '-1' is not a whole number from 0 to 4294967295"},
        {"?seed=4294967296", "seed: '4294967296' is not a whole number from 0 to 4294967295"},
        // Values shown decoded, as one line of text whatever the bytes.
        {"?seed=%E2%82%AC", "seed: '\xE2\x82\xAC' is not a whole number from 0 to 4294967295"},
        {"?seed=\xE2\x82\xAC", "seed: '\xE2\x82\xAC' is not a whole number from 0 to 4294967295"},
        {"?seed=+5", "seed: ' 5' is not a whole number from 0 to 4294967295"},
        {"?seed=%2B5", "seed: '+5' is not a whole number from 0 to 4294967295"},
        {"?seed=%3Cb%3E1", "seed: '<b>1' is not a whole number from 0 to 4294967295"},
        {"?seed=%4", "seed: '%4' is not a whole number from 0 to 4294967295"},
        {"?seed=%zz", "seed: '%zz' is not a whole number from 0 to 4294967295"},
        {"?seed=1%00", "seed: '1\\x00' is not a whole number from 0 to 4294967295"},
        {"?seed=1%0A2", "seed: '1\\x0a2' is not a whole number from 0 to 4294967295"},
        {"?seed=%FF%C3", "seed: '\\xff\\xc3' is not a whole number from 0 to 4294967295"},
        {"?seed=%C2%85", "seed: '\\xc2\\x85' is not a whole number from 0 to 4294967295"},
        {"?seed=%ED%A0%80", "seed: '\\xed\\xa0\\x80' is not a whole number from 0 to 4294967295"},
        {"?frame=1&size=640%0A480",
         "size: '640\\x0a480' is not WxH with each side from 32 to 4096"},
        {"?seed=5&s%65ed=6", "seed is given twice"},
        {"?seed=1&seed=1", "seed is given twice"},
        {"?fps=0", "fps: '0' is not a whole number from 1 to 1000"},
        {"?fps=1001", "fps: '1001' is not a whole number from 1 to 1000"},
        {"?fps=60.5", "fps: '60.5' is not a whole number from 1 to 1000"},
        {"?frame=100000&size=640x480", "frame: '100000' is not a whole number from 0 to 99999"},
        {"?frame=1", "frame needs size, such as size=640x480"},
        {"?size=640x480", "size goes with frame or bench"},
        {"?frame=1&size=31x480", "size: '31x480' is not WxH with each side from 32 to 4096"},
        {"?frame=1&size=640x4097", "size: '640x4097' is not WxH with each side from 32 to 4096"},
        {"?frame=1&size=640*480", "size: '640*480' is not WxH with each side from 32 to 4096"},
        {"?frame=1&size=640x480&fps=30",
         "fps cannot go with frame, which plays at 60 frames a second"},
        {"?bench=5&fps=30", "fps cannot go with bench, which plays as fast as it can"},
        {"?bench=0", "bench: '0' is not a whole number from 1 to 600"},
        {"?bench=601", "bench: '601' is not a whole number from 1 to 600"},
        {"?bench=5&frame=1&size=640x480", "frame and bench cannot be given together"},
        {"?seed=\x01", "seed: '\\x01' is not a whole number from 0 to 4294967295"},
    };
    for (const auto& each : cases) {
        PageOptions options;
        std::string error;
        // EXPECT rather than ASSERT, so one bad row does not hide the rows after it.
        EXPECT_FALSE(read_page_options(each.query, options, error)) << each.query;
        // The whole message is compared, so a change of wording in the reader needs the same
        // change in this table.
        EXPECT_EQ(each.message, error) << each.query;
    }
}

}  // namespace
