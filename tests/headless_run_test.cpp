// The headless path of make run, end to end: the real program on a private X server for one
// cycle, a screenshot of each phase, a key press, exit status 0.
#include <gtest/gtest.h>

#include <string>

#include "image/png_file.h"
#include "tests/tool_run.h"

namespace {

// Pixels with a channel above a dim grey: the rings, the core and the plume all are.
int lit_pixels(const RgbImage& image, int left, int top, int width, int height) {
    int lit = 0;
    for (int y = top; y < top + height; ++y) {
        for (int x = left; x < left + width; ++x) {
            const std::size_t at = pixel_offset(image, x, y);
            lit += image.pixels[at] > 40 || image.pixels[at + 1] > 40 || image.pixels[at + 2] > 40;
        }
    }
    return lit;
}

// The rings leave the centre of the picture dark; the climbing core lights it, until in Shrink
// it comes so close to the camera that its far side fills the view, which is left unchecked.
enum class Centre { Dark, Lit, Unchecked };

struct Screenshot {
    const char* name;
    int fewest_lit;  // the rings' pixels, at the least
    Centre centre;
};

// Taken in each phase of the first cycle, with the camera above the rings. In Shrink the camera
// has risen with the core (how far depends on the frame rate), and the folding rings are small.
const Screenshot screenshots[] = {
    {"1-grow.png", 500, Centre::Dark},
    {"2-hold.png", 500, Centre::Dark},
    {"3-ascend.png", 500, Centre::Lit},
    {"4-shrink.png", 50, Centre::Unchecked},
};

TEST(HeadlessRun, ExitsWithZeroAndLeavesAScreenshotOfEachPhase) {
    const std::string scratch = scratch_folder("headless_run");
    const std::string out = scratch + "/pictures";
    const ToolRun run =
        run_tool({TAMSEL_SOURCE_DIR "/scripts/with-xvfb.sh",
                  TAMSEL_SOURCE_DIR "/scripts/headless-run.sh", TAMSEL_BUILD_DIR, out},
                 scratch);
    ASSERT_EQ(run.status, 0) << run.output << run.errors;

    for (const Screenshot& screenshot : screenshots) {
        SCOPED_TRACE(screenshot.name);
        const std::string path = out + "/" + screenshot.name;
        EXPECT_NE(run.output.find("    " + path + "\n"), std::string::npos) << run.output;
        RgbImage image;
        std::string error;
        ASSERT_TRUE(read_png(path, image, error)) << error;
        ASSERT_EQ(image.width, 640);
        ASSERT_EQ(image.height, 480);
        EXPECT_GE(lit_pixels(image, 0, 0, 640, 480), screenshot.fewest_lit)
            << "the rings are in view";
        const int centre_lit = lit_pixels(image, 310, 230, 20, 20);
        if (screenshot.centre == Centre::Lit) {
            EXPECT_EQ(centre_lit, 400) << "the core fills the centre";
        } else if (screenshot.centre == Centre::Dark) {
            EXPECT_EQ(centre_lit, 0) << "the centre of the rings is dark";
        }
    }
}

}  // namespace
