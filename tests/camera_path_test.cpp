// The camera's path: what five draws make of it, and where the eye and target go.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "choreography/camera_path.h"
#include "tests/scene_fixture.h"

namespace {

using CameraPath = StartedScene;

// What lay_camera_path stores in the scene, angles in radians. The cases fill it by position, so
// the order of the fields matters.
struct Path {
    float azimuth_from, azimuth_to, distance, elevation_from, elevation_to;
};

// The order of the fields must match camera_now and the cases, which fill them by position.
struct Camera {
    float azimuth, elevation, eye_x, eye_y, eye_z, target_x, target_y, target_z;
};

Camera camera_now() {
    return {scene.azimuth, scene.elevation, scene.eye_x,    scene.eye_y,
            scene.eye_z,   scene.target_x,  scene.target_y, scene.target_z};
}

// Compares exactly, without a tolerance, so a change in the order or precision of the float
// arithmetic can fail the test.
void expect_camera(const Camera& got, const Camera& want, const char* what) {
    EXPECT_EQ(got.azimuth, want.azimuth) << what;
    EXPECT_EQ(got.elevation, want.elevation) << what;
    EXPECT_EQ(got.eye_x, want.eye_x) << what;
    EXPECT_EQ(got.eye_y, want.eye_y) << what;
    EXPECT_EQ(got.eye_z, want.eye_z) << what;
    // Bit for bit: a target of -0 and one of +0 are different arguments to the GL.
    EXPECT_EQ(std::signbit(got.target_x), std::signbit(want.target_x)) << what;
    EXPECT_EQ(got.target_x, want.target_x) << what;
    EXPECT_EQ(got.target_y, want.target_y) << what;
    EXPECT_EQ(got.target_z, want.target_z) << what;
}

// Expected values worked out independently, in double precision rounded to float at each store.
struct PathCase {
    const char* what;
    PathDraws draws;
    Path path;
    Camera at_start;    // cycle frame 0, core not aloft
    Camera frame_4500;  // past the path's end, core at 300
};

// The first case traced: 18467 leaves 35 modulo 1024, so azimuth_to is 35 pi/512; 6334 leaves 190
// modulo 256, and 64 more make the distance 254; 26500 leaves 388 modulo 512, and less 128 that is
// 260 pi/1024 for elevation_from. The second case uses multiples of the moduli, so that a draw
// used whole would show. The first must keep its place, since a later test reads it by index.
const PathCase path_cases[] = {
    {"draws 41, 18467, 6334, 26500, 19169",
     {41, 18467, 6334, 26500, 19169},
     {0x1.019c5p-2f, 0x1.b7d2b0p-3f, 254.0f, 0x1.986834p-1f, 0x1.30bc08p-2f},
     {0.251572847366333f, 0.7976700067520142f, 44.15666198730469f, 181.79562377929688f,
      171.80377197265625f, -4.9062957763671875f, -20.199514389038086f, -19.08930778503418f},
     {0.19634956121444702f, 0.047553420066833496f, 49.49692916870117f, 12.074016571044922f,
      398.83782958984375f, -5.499659061431885f, -1.3415573835372925f, 55.684688568115234f}},
    {"all remainders zero",
     {0, 1024 * 3, 256 * 7, 512 * 9, 512 * 63},
     {0.0f, 0.0f, 64.0f, -0x1.921fb6p-2f, -0x1.921fb6p-2f},
     {0.0f, -0.39269909262657166f, 0.0f, -24.491741180419922f, 59.12828826904297f, -0.0f,
      2.7213046550750732f, -6.569809913635254f},
     {0.0f, -0.39269909262657166f, 0.0f, -24.491741180419922f, 209.1282958984375f, -0.0f,
      2.7213046550750732f, 76.7635269165039f}},
    {"largest remainders",
     {1023, 32767, 255, 511, 32767},
     {0x1.91bb2ep+2f, 0x1.91bb2ep+2f, 319.0f, 0x1.2cceb8p+0f, 0x1.2cceb8p+0f},
     {6.277049541473389f, 1.1750292778015137f, -0.754569411277771f, 294.3416442871094f,
      122.97731018066406f, 0.08384104818105698f, -32.704627990722656f, -13.664145469665527f},
     {6.277049541473389f, 1.1750292778015137f, -0.754569411277771f, 294.3416442871094f,
      272.977294921875f, 0.08384104818105698f, -32.704627990722656f, 69.669189453125f}},
};

TEST_F(CameraPath, DrawsGiveTheirPathAndTheCameraFollowsIt) {
    for (const PathCase& c : path_cases) {
        lay_camera_path(c.draws);
        EXPECT_EQ(scene.azimuth_from, c.path.azimuth_from) << c.what;
        EXPECT_EQ(scene.azimuth_to, c.path.azimuth_to) << c.what;
        EXPECT_EQ(scene.camera_distance, c.path.distance) << c.what;
        EXPECT_EQ(scene.elevation_from, c.path.elevation_from) << c.what;
        EXPECT_EQ(scene.elevation_to, c.path.elevation_to) << c.what;

        // The case before left 4500 frames and a height of 300, so both are set again before the
        // camera is placed.
        scene.cycle_frames = 0;
        scene.core_height = 0.0f;
        place_camera();
        expect_camera(camera_now(), c.at_start, c.what);

        // More than 3000 frames carry the camera past the path's end at the same rate.
        scene.cycle_frames = 4500;
        scene.core_height = 300.0f;
        // At one and a half times the path's length the first case's azimuth is 41 + 1.5 * (35 -
        // 41) = 32, in steps of pi/512, or 0.19635.
        place_camera();
        expect_camera(camera_now(), c.frame_4500, c.what);
    }
}

// A readable check on the hexadecimal constants above: the angles as whole steps of pi/512 and
// pi/1024, with a tolerance that leaves room for float rounding.
TEST_F(CameraPath, ApproximateValuesOfTheFirstSeedsPath) {
    lay_camera_path({41, 18467, 6334, 26500, 19169});
    const double pi = std::acos(-1.0);
    EXPECT_NEAR(scene.azimuth_from, 41 * pi / 512, 1e-6);
    EXPECT_NEAR(scene.azimuth_to, 35 * pi / 512, 1e-6);
    EXPECT_NEAR(scene.elevation_from, 260 * pi / 1024, 1e-6);
    EXPECT_NEAR(scene.elevation_to, 97 * pi / 1024, 1e-6);
}

TEST_F(CameraPath, NewPathDrawsFiveNumbersInOrder) {
    seed_random(1);  // draws 41, 18467, 6334, 26500, 19169, then 15724
    new_camera_path();
    EXPECT_EQ(scene.azimuth_from, path_cases[0].path.azimuth_from);
    EXPECT_EQ(scene.azimuth_to, path_cases[0].path.azimuth_to);
    EXPECT_EQ(scene.camera_distance, path_cases[0].path.distance);
    EXPECT_EQ(scene.elevation_from, path_cases[0].path.elevation_from);
    EXPECT_EQ(scene.elevation_to, path_cases[0].path.elevation_to);
    // The sixth number of the sequence comes next only if the path took exactly five.
    EXPECT_EQ(next_random(), 15724);
}

TEST_F(CameraPath, FirstCycleLooksDownTheZAxisAndRisesWithTheCore) {
    scene.cycle_frames = 37;
    place_camera();
    expect_camera(camera_now(), {0.0f, 0.0f, 0.0f, 0.0f, 256.0f, -0.0f, -0.0f, -28.44444465637207f},
                  "core at rest");
    // The eye rises by half the core's height, 256 + 250 = 506, and the target by the height over
    // 3.6, -28.44 + 138.89 = 110.44, so the view tilts as the core climbs.
    scene.core_height = 500.0f;
    place_camera();
    EXPECT_EQ(scene.eye_z, 506.0f);
    EXPECT_EQ(scene.target_z, 110.44445037841797f);
}

}  // namespace
