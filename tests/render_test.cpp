// Frames drawn by the real GL (Mesa) into the program's window, looked at pixel by pixel.
#include <gtest/gtest.h>

#include <GL/freeglut.h>
#include <GL/glx.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "app/frame.h"
#include "app/scene_state.h"
#include "app/start_up.h"
#include "image/window_image.h"

namespace {

constexpr int width = 640;
constexpr int height = 480;

struct Rgb {
    int r, g, b;
};

class RealFrames : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        static char name[] = "tamsel";
        char* argv[] = {name, nullptr};
        int argc = 1;
        start_up(&argc, argv);
        // X reads back only a window that is mapped and wholly on the screen; without a window
        // manager the toolkit leaves it at (-1, -1).
        glutPositionWindow(0, 0);
        for (int i = 0; i < 1000 && !is_whole_on_screen(); ++i) {
            glutMainLoopEvent();
        }
        ASSERT_TRUE(is_whole_on_screen());
    }

    static bool is_whole_on_screen() {
        XWindowAttributes attributes;
        return XGetWindowAttributes(glXGetCurrentDisplay(), glXGetCurrentDrawable(), &attributes) !=
                   0 &&
               attributes.map_state == IsViewable && attributes.x == 0 && attributes.y == 0;
    }

    void SetUp() override {
        saved = scene;
        scene.ring_scale = 1.0f;
        scene.spin_degrees = 0.0f;
        scene.core_height = 0.0f;
        // Closer than the start position, so that the middle ring fills most of the window.
        scene.eye_x = 0.0f;
        scene.eye_y = 0.0f;
        scene.eye_z = 64.0f;
        scene.target_x = 0.0f;
        scene.target_y = 0.0f;
        scene.target_z = 0.0f;
    }

    void TearDown() override { scene = saved; }

    // Draws one frame and reads back what the window shows.
    static RgbImage frame() {
        on_display();
        Display* display = glXGetCurrentDisplay();
        XSync(display, False);
        RgbImage image;
        EXPECT_TRUE(read_window_image(display, glXGetCurrentDrawable(), width, height, image));
        return image;
    }

    SceneState saved;
};

// The window pixel, counted from the bottom left as the GL does, that shows the point at
// (radius, degrees) in the rings' plane, as seen from (0, 0, 64).
std::array<int, 2> pixel_of(double radius, double degrees) {
    const double angle = degrees * std::acos(-1.0) / 180.0;
    // Half-width 12 and half-height 9 at the near plane 5: the window spans 64 * 12 / 5 scene
    // units either way across, and 64 * 9 / 5 up and down, at the rings' distance.
    const double x = radius * std::cos(angle) / (64.0 * 12.0 / 5.0);
    const double y = radius * std::sin(angle) / (64.0 * 9.0 / 5.0);
    return {static_cast<int>(std::lround((1.0 + x) * width / 2.0)),
            static_cast<int>(std::lround((1.0 + y) * height / 2.0))};
}

// The pixel, counted from the bottom left as the GL does, of a picture stored from the top.
Rgb at(const RgbImage& image, std::array<int, 2> pixel) {
    const std::size_t offset = pixel_offset(image, pixel[0], image.height - 1 - pixel[1]);
    return {image.pixels[offset], image.pixels[offset + 1], image.pixels[offset + 2]};
}

bool is_black(const std::uint8_t* pixel) {
    return pixel[0] == 0 && pixel[1] == 0 && pixel[2] == 0;
}

// The palette as it shows on black: each colour weighted by its own alpha.
constexpr Rgb white_shown{255, 255, 255};
constexpr Rgb ice_shown{115, 230, 230};  // (0.5, 1, 1) * 0.9
constexpr Rgb deep_shown{18, 92, 122};   // (0.12, 0.6, 0.8) * 0.6
constexpr Rgb black{0, 0, 0};

struct Probe {
    const char* what;
    float ring_scale;
    float spin_degrees;
    double radius;  // where the probe looks, as shown on the screen
    double degrees;
    Rgb expected;
};

// Radii: inner ring 60 to 75 (middle 67.5), middle ring 100 to 110 (its deep rim 100 to 101.6).
// At spin 0 the middle ring's first head is white from 6 to 16.8 degrees; the inner ring is
// mirrored, so its head shows from 155 to 171 degrees.
const Probe probes[] = {
    {"middle ring, white head", 1.0f, 0.0f, 105.0, 11.0, white_shown},
    {"middle ring, deep rim of the band", 1.0f, 0.0f, 100.8, 84.0, deep_shown},
    {"middle ring, ice middle of the band", 1.0f, 0.0f, 105.0, 84.0, ice_shown},
    {"inner ring, mirrored head", 1.0f, 0.0f, 67.5, 163.0, white_shown},
    {"inner ring, band where an unmirrored head would be", 1.0f, 0.0f, 67.5, 17.0, ice_shown},
    {"black centre", 1.0f, 0.0f, 0.0, 0.0, black},
    {"black between inner and middle ring", 1.0f, 0.0f, 87.0, 45.0, black},
    {"black between middle and outer ring", 1.0f, 0.0f, 130.0, 45.0, black},
    {"middle ring turned clockwise by the spin", 1.0f, 90.0f, 105.0, 11.0 - 90.0, white_shown},
    {"inner ring turned counter-clockwise", 1.0f, 90.0f, 67.5, 163.0 + 90.0, white_shown},
    {"middle ring head at half scale", 0.5f, 0.0f, 52.5, 11.0, white_shown},
    {"nothing where the full-size ring would be", 0.5f, 0.0f, 105.0, 11.0, black},
};

TEST_F(RealFrames, RingsShowTheirColoursWhereTheyBelong) {
    for (const Probe& probe : probes) {
        scene.ring_scale = probe.ring_scale;
        scene.spin_degrees = probe.spin_degrees;
        const Rgb got = at(frame(), pixel_of(probe.radius, probe.degrees));
        // Within a few steps of 8-bit rounding.
        EXPECT_NEAR(got.r, probe.expected.r, 3) << probe.what;
        EXPECT_NEAR(got.g, probe.expected.g, 3) << probe.what;
        EXPECT_NEAR(got.b, probe.expected.b, 3) << probe.what;
    }
}

TEST_F(RealFrames, RingsCollapsedToAPointShowNothingButBlack) {
    scene.ring_scale = 0.0f;
    const RgbImage image = frame();
    EXPECT_TRUE(std::all_of(image.pixels.begin(), image.pixels.end(),
                            [](std::uint8_t channel) { return channel == 0; }));
}

TEST_F(RealFrames, ColoursAddUpWhereTheCoreOverlapsARing) {
    // From the side, so that the core and its plume pass in front of the rings.
    scene.eye_x = 200.0f;
    scene.eye_z = 100.0f;
    const RgbImage rings_image = frame();
    scene.ring_scale = 0.0f;
    scene.core_height = 40.0f;
    const RgbImage core_image = frame();
    scene.ring_scale = 1.0f;
    const RgbImage both_image = frame();

    int overlapping = 0;
    for (std::size_t i = 0; i < both_image.pixels.size(); i += 3) {
        const std::uint8_t* rings = &rings_image.pixels[i];
        const std::uint8_t* core = &core_image.pixels[i];
        const std::uint8_t* both = &both_image.pixels[i];
        if (is_black(rings) || is_black(core)) {
            continue;
        }
        bool saturated = false;
        for (int channel = 0; channel < 3; ++channel) {
            saturated = saturated || rings[channel] + core[channel] > 250;
        }
        if (saturated) {
            continue;
        }
        ++overlapping;
        int sum_rings = 0;
        int sum_core = 0;
        int sum_both = 0;
        for (int channel = 0; channel < 3; ++channel) {
            EXPECT_NEAR(both[channel], rings[channel] + core[channel], 2)
                << "pixel " << i / 3 << " channel " << channel;
            sum_rings += rings[channel];
            sum_core += core[channel];
            sum_both += both[channel];
        }
        EXPECT_GT(sum_both, std::max(sum_rings, sum_core)) << "pixel " << i / 3;
        if (::testing::Test::HasFailure()) {
            break;
        }
    }
    EXPECT_GT(overlapping, 200) << "the core should pass in front of the rings";
}

}  // namespace
