// Frames of a capture against reference pictures: one per phase, one with each plume, and one of
// the second cycle's random camera path, at seed 1, 60 frames a second, 320 x 240.
//
// After a deliberate change to the picture, make new references with
//     tamsel-capture --out DIR --seed 1 --size 320x240 --every 15 --frames 301
// and copy the frames named below from DIR to tests/golden/.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/png_file.h"
#include "tests/image_compare.h"
#include "tests/tool_run.h"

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

const std::vector<std::string> golden_capture = {"--seed",  "1",  "--size",   "320x240",
                                                 "--every", "15", "--frames", "301"};

void expect_golden_frames(const std::string& scratch, const std::string& captured) {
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

TEST(GoldenFrames, MatchTheReferencesOfEachPhaseAndPlume) {
    const std::string scratch = scratch_folder("golden_frames");
    const std::string captured = scratch + "/captured";
    std::vector<std::string> command = {TAMSEL_CAPTURE, "--out", captured};
    command.insert(command.end(), golden_capture.begin(), golden_capture.end());
    const ToolRun run = run_tool(command, scratch);
    ASSERT_EQ(run.status, 0) << run.errors;
    expect_golden_frames(scratch, captured);
}

// Frames come from the GL, not from the screen: on a display whose screen is smaller than the
// frames and the window, all of it covered by another window, they are the same.
TEST(GoldenFrames, MatchWhenTheDisplayCannotShowTheWindow) {
    const std::string scratch = scratch_folder("golden_frames_covered");
    const std::string captured = scratch + "/captured";
    std::vector<std::string> command = {
        TAMSEL_WITH_XVFB,
        "-s",
        "200x150",
        "sh",
        "-c",
        "xmessage -geometry 200x150+0+0 covered & cover=$!;"
        " xdotool search --sync --name '^xmessage$' >/dev/null && \"$0\" \"$@\"; status=$?;"
        " kill $cover; exit $status",
        TAMSEL_CAPTURE,
        "--out",
        captured};
    command.insert(command.end(), golden_capture.begin(), golden_capture.end());
    const ToolRun run = run_tool(command, scratch);
    ASSERT_EQ(run.status, 0) << run.errors;
    expect_golden_frames(scratch, captured);
}

}  // namespace
