// Start-up and the keyboard callback, as the toolkit and the GL receive them.
#include <gtest/gtest.h>

#include <GL/glut.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "app/frame.h"
#include "choreography/camera_path.h"
#include "choreography/timeline.h"
#include "tests/scene_fixture.h"

namespace {

// Copies at most count calls off the front of the recording. The clamp to its size means that a
// shorter recording gives a shorter vector, so the comparison fails instead of reading past the
// end.
std::vector<Call> first_calls(std::size_t count) {
    const std::vector<Call>& all = recording::calls();
    return {all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(count, all.size()))};
}

TEST(StartUp, OpensTheWindowRegistersCallbacksAndCompilesTheCoreInOrder) {
    start_program();
    // Seventeen calls, up to the opening of the second list. What that list holds is not compared
    // here.
    const std::vector<Call> expected = {
        {"glutInit", {1}, "tamsel"},
        {"glutInitDisplayMode", {GLUT_DOUBLE | GLUT_RGBA}},
        {"glutInitWindowSize", {640, 480}},
        {"glutCreateWindow", {}, "Tamsel"},
        {"glutSetWindow", {1}},
        {"glutDisplayFunc", {}, {}, address_of(on_display)},
        {"glutIdleFunc", {}, {}, address_of(on_idle)},
        {"glutKeyboardFunc", {}, {}, address_of(on_key)},
        {"glBlendFunc", {GL_SRC_ALPHA, GL_ONE}},
        {"glEnable", {GL_BLEND}},
        {"glGenLists", {1}},
        {"glNewList", {1, GL_COMPILE}},
        {"glColor4d", {0.5, 0.8, 0.9, 0.3}},
        {"glutSolidSphere", {26.0, 14, 7}},
        {"glEndList", {}},
        {"glGenLists", {1}},
        {"glNewList", {2, GL_COMPILE}},
    };
    EXPECT_EQ(first_calls(expected.size()), expected);
    // GLUT_RGBA is zero, so the display mode is the double-buffer bit alone.
    EXPECT_EQ(GLUT_DOUBLE | GLUT_RGBA, 2u);
}

TEST(StartUp, CompilesSixListsInOrderAndDoesNothingElseWithTheGl) {
    start_program();
    EXPECT_EQ(scene.core_list, 1u);
    EXPECT_EQ(scene.inner_ring_list, 2u);
    EXPECT_EQ(scene.middle_ring_list, 3u);
    EXPECT_EQ(scene.outer_ring_list, 4u);
    EXPECT_EQ(scene.plume_list_odd, 5u);
    EXPECT_EQ(scene.plume_list_even, 6u);

    // Outside the lists, after the blending: only list management, each list closed before the
    // next opens.
    std::vector<std::string> outside_lists;
    // True between a glNewList and its glEndList. A second glNewList met while it is true would
    // mean nested lists, which GL does not allow.
    bool compiling = false;
    for (const Call& call : recording::calls()) {
        const std::string name = call.name;
        if (name == "glNewList") {
            EXPECT_FALSE(compiling);
            compiling = true;
        } else if (name == "glEndList") {
            // Clears the flag and still falls through to the push below, so the closing call
            // counts as list management.
            compiling = false;
        } else if (compiling) {
            // Commands compiled into a list are left out. A glGenLists issued while a list was
            // open would be dropped here too, and the comparison below would then miss it.
            continue;
        }
        outside_lists.push_back(name);
    }
    std::vector<std::string> expected = {"glutInit",           "glutInitDisplayMode",
                                         "glutInitWindowSize", "glutCreateWindow",
                                         "glutSetWindow",      "glutDisplayFunc",
                                         "glutIdleFunc",       "glutKeyboardFunc",
                                         "glBlendFunc",        "glEnable"};
    // Ten set-up calls and three for each of the six lists make 28 names. One glGenLists per list
    // is expected, not a single call that reserves all six.
    for (int list = 0; list < 6; ++list) {
        expected.insert(expected.end(), {"glGenLists", "glNewList", "glEndList"});
    }
    EXPECT_EQ(outside_lists, expected);
    // The colour and the sphere.
    EXPECT_EQ(recording::list(scene.core_list).size(), 2u);
}

TEST(StartUp, GivesTheSceneItsStartValues) {
    start_program();
    EXPECT_EQ(scene.distance_span, 256);
    EXPECT_EQ(scene.half_turn_steps, 512);
    EXPECT_EQ(scene.full_turn_steps, 1024);
    EXPECT_EQ(scene.sweep_frames, 3000);
    EXPECT_EQ(scene.phase_length_ms, 1000.0f);
    EXPECT_EQ(scene.pi, 3.14159274f);
    // The hexadecimal literal spells out the exact bits of the float that the decimal above rounds
    // to.
    EXPECT_EQ(scene.pi, 0x1.921fb6p+1f);

    const int counters[] = {scene.total_frames, scene.cycle_frames, scene.phase,
                            scene.phase_started_ms, scene.phase_deadline_ms};
    for (int counter : counters) {
        EXPECT_EQ(counter, 0);
    }
    const float zeros[] = {scene.ring_scale,     scene.spin_degrees, scene.core_height,
                           scene.rise_step,      scene.azimuth_from, scene.azimuth_to,
                           scene.elevation_from, scene.elevation_to, scene.azimuth,
                           scene.elevation,      scene.eye_x,        scene.eye_y,
                           scene.target_x,       scene.target_y,     scene.target_z};
    for (float zero : zeros) {
        EXPECT_EQ(zero, 0.0f);
        // Negative zero compares equal to 0.0f, so the sign needs a check of its own.
        EXPECT_FALSE(std::signbit(zero));
    }
    // With the other eye coordinates and the target at zero, the eye starts on the z axis, exactly
    // camera_distance from the target.
    EXPECT_EQ(scene.eye_z, 256.0f);
    EXPECT_EQ(scene.camera_distance, 256.0f);
}

// Front ends with a window and context of their own bring the scene up from the same two pieces.
TEST(StartUp, ItsScenePiecesGiveTheSameSceneAndListsWithoutTheWindow) {
    start_program();
    const SceneState started = scene;
    std::vector<Call> lists;
    for (const Call& call : recording::calls()) {
        // Drops the toolkit's window and callback calls but keeps the sphere, which has the glut
        // prefix although it belongs to the core's list. The blending calls stay as well, so
        // compile_scene has to issue them.
        if (std::strncmp(call.name, "glut", 4) != 0 ||
            std::strcmp(call.name, "glutSolidSphere") == 0) {
            lists.push_back(call);
        }
    }

    // Both the recording and the scene start afresh, so nothing left by start_program can make the
    // comparisons pass. The list names must begin at 1 again for the calls to match.
    recording::reset();
    scene = SceneState{};
    set_scene_start_values();
    EXPECT_TRUE(recording::calls().empty());
    compile_scene();
    EXPECT_EQ(recording::calls(), lists);
    // Compares bytes, so it takes in the list names and every other field, and tells 0.0f from
    // -0.0f.
    EXPECT_EQ(std::memcmp(&started, &scene, sizeof scene), 0);
}

// A front end without the toolkit hands in its own sphere: it is asked for the toolkit's sphere,
// at the toolkit's place in the core's list, and nothing else changes.
int spheres_asked = 0;
// Forwards to the toolkit's sphere after counting, so the recording shows the same call at the
// same place and can be compared whole.
void sphere_in_the_toolkits_place(double radius, int slices, int stacks) {
    ++spheres_asked;
    glutSolidSphere(radius, slices, stacks);
}

TEST(StartUp, ASphereHandedInTakesTheToolkitsPlaceInTheCoresList) {
    recording::reset();
    compile_scene();
    const std::vector<Call> with_the_toolkits = recording::calls();
    ASSERT_EQ(
        1, std::count_if(with_the_toolkits.begin(), with_the_toolkits.end(), [](const Call& call) {
            return std::strcmp(call.name, "glutSolidSphere") == 0;
        }));

    recording::reset();
    spheres_asked = 0;
    compile_scene(sphere_in_the_toolkits_place);
    EXPECT_EQ(1, spheres_asked);
    EXPECT_EQ(recording::calls(), with_the_toolkits);
}

TEST(StartUp, HandsTheWholeCommandLineToTheToolkitAndOtherwiseIgnoresIt) {
    start_program();
    // A copy, because the next start_program resets the recording.
    std::vector<Call> plain = recording::calls();
    char extra[] = "--anything=at-all";
    start_program(extra);
    std::vector<Call> with_extra = recording::calls();
    // Must stop the test on a mismatch: the std::equal below takes its length from plain alone and
    // would run past the end of a shorter with_extra.
    ASSERT_EQ(with_extra.size(), plain.size());
    EXPECT_EQ(with_extra.front(), Call("glutInit", {2}, "tamsel --anything=at-all"));
    EXPECT_TRUE(std::equal(plain.begin() + 1, plain.end(), with_extra.begin() + 1));
}

// The camera paths of the first cycles follow from the calendar second that start-up reads, and
// from nothing else: a seed a second off, or one read from another clock, draws other paths.
TEST(StartUp, SeedsTheCameraPathsWithTheCalendarSecondItRunsIn) {
    std::time_t before = 0;
    std::time_t after = 1;
    // The unequal initial values force a first attempt. If the second ticks over during start-up,
    // before and after differ and start-up runs again, since the seed could be either one.
    for (int attempt = 0; attempt < 100 && before != after; ++attempt) {
        before = std::time(nullptr);
        start_program();
        after = std::time(nullptr);
    }
    ASSERT_EQ(before, after) << "start-up never ran within one calendar second";

    // The source's recurrence, seeded here with the second start-up ran in.
    std::uint32_t state = static_cast<std::uint32_t>(before);
    // The state wraps at 32 bits and bits 16 to 30 form the result, from 0 to 32767. From a state
    // of 1 it becomes 2745024, which gives 41.
    auto draw = [&state] {
        state = state * 214013u + 2531011u;
        return static_cast<std::int32_t>((state >> 16) & 0x7FFFu);
    };
    fake_clock::install(0);
    fake_clock::set_ms(0);
    on_idle();
    int call = 1;
    for (int cycle = 1; cycle <= 3; ++cycle) {
        // The body has to run before the test, because cycle_frames is still 1 from the previous
        // cycle's end.
        do {
            fake_clock::set_ms(10 * call++);
            on_idle();
        } while (scene.cycle_frames != 1);  // 1 after the call that reset the cycle
        // Copied before lay_camera_path overwrites the same fields of the scene.
        const float drawn[] = {scene.azimuth_from, scene.azimuth_to, scene.camera_distance,
                               scene.elevation_from, scene.elevation_to};
        // Braces evaluate the five draws from left to right. The state carries over, so cycle 2
        // takes draws 6 to 10, and any extra draw by the program would shift them.
        lay_camera_path({draw(), draw(), draw(), draw(), draw()});
        const float expected[] = {scene.azimuth_from, scene.azimuth_to, scene.camera_distance,
                                  scene.elevation_from, scene.elevation_to};
        EXPECT_EQ(std::memcmp(drawn, expected, sizeof drawn), 0) << "cycle " << cycle;
    }
}

// Written to the error stream as the process exits, after the key's callback.
void print_calls_at_exit() {
    for (const Call& call : recording::calls()) {
        std::fprintf(stderr, "[%s]", call.name);
    }
}

TEST(OnKeyDeathTest, EveryCharacterFinishesTheGlAndExitsWithStatusZero) {
    // Whatever the pointer's position, inside the window, outside it or at the ends of an int.
    struct Position {
        int x, y;
    };
    const Position positions[] = {
        {-5, 70000},
        {0, 0},
        {std::numeric_limits<int>::min(), std::numeric_limits<int>::max()},
        {std::numeric_limits<int>::max(), std::numeric_limits<int>::min()}};
    for (int key = 0; key < 256; ++key) {
        const Position& at = positions[key % std::size(positions)];
        // The statement runs in a child process, so its reset and exit handler do not reach the
        // other tests. The handler must be registered before on_key, which does not return. The
        // anchored pattern allows glFinish once and no other recorded call.
        EXPECT_EXIT(
            {
                recording::reset();
                std::atexit(print_calls_at_exit);
                on_key(static_cast<unsigned char>(key), at.x, at.y);
            },
            ::testing::ExitedWithCode(0), "^\\[glFinish\\]$")
            << "key " << key;
    }
}

}  // namespace
