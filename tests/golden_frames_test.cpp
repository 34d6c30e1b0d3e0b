// Frames of a capture against reference pictures: one per phase, one with each plume, and one of
// the second cycle's random camera path, at seed 1, 60 frames a second, 320 x 240.
//
// After a deliberate change to the picture, make new references with
//     tamsel-capture --out DIR --seed 1 --size 320x240 --every 15 --frames 301
// and copy the frames named below from DIR to tests/golden/.
#include <gtest/gtest.h>

#include <string>

#include "tests/image_compare.h"
#include "tests/tool_run.h"
#include "tools/image/png_file.h"

namespace {

struct GoldenFrame {
    const char* name;
    const char* shows;
};

const GoldenFrame golden_frames[] = {
    {"frame-00030.png", "Grow: the rings half unfolded, seen from above"},
    {"frame-00090.png", "Hold: the rings at full size, a quarter turn on"},
    {"frame-00135.png", "Ascend: the core with the even frames' plume"},
    {"frame-00150.png", "Ascend: the core with the odd frames' plume"},
    {"frame-00210.png", "Shrink: the core close to the camera, its plume filling the view"},
    {"frame-00300.png", "Hold in the second cycle, from seed 1's random camera path"},
};

TEST(GoldenFrames, MatchTheReferencesOfEachPhaseAndPlume) {
    const std::string scratch = scratch_folder("golden_frames");
    const std::string captured = scratch + "/captured";
    const ToolRun run = run_tool({TAMSEL_CAPTURE, "--out", captured, "--seed", "1", "--size",
                                  "320x240", "--every", "15", "--frames", "301"},
                                 scratch);
    ASSERT_EQ(run.status, 0) << run.errors;

    for (const GoldenFrame& golden : golden_frames) {
        SCOPED_TRACE(std::string(golden.name) + ", " + golden.shows);
        const std::string reference_path =
            std::string(TAMSEL_SOURCE_DIR "/tests/golden/") + golden.name;
        const std::string captured_path = captured + "/" + golden.name;
        RgbImage reference;
        RgbImage frame;
        std::string error;
        ASSERT_TRUE(read_png(reference_path, reference, error)) << reference_path << ": " << error;
        ASSERT_TRUE(read_png(captured_path, frame, error)) << captured_path << ": " << error;

        const ImageDifference difference = compare_images(reference, frame);
        if (within_tolerance(difference)) {
            continue;
        }
        const std::string difference_path = scratch + "/difference-" + golden.name;
        const bool difference_written =
            difference.same_size &&
            write_png(difference_path, difference_image(reference, frame), error);
        ADD_FAILURE() << describe(difference) << "\n  reference:  " << reference_path
                      << "\n  captured:   " << captured_path << "\n  difference: "
                      << (difference_written ? difference_path : "(not written)");
    }
}

}  // namespace
