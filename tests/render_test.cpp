// Frames drawn by the real GL (Mesa) into the program's window, looked at pixel by pixel.
#include <gtest/gtest.h>

#include <GL/freeglut.h>
#include <GL/glx.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "app/frame.h"
#include "app/scene_state.h"
#include "app/start_up.h"

namespace {

constexpr int width = 640;
constexpr int height = 480;

struct Rgb {
    int r, g, b;
};

using Image = std::vector<std::array<std::uint8_t, 3>>;

class RealFrames : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        static char name[] = "tamsel";
        char* argv[] = {name, nullptr};
        int argc = 1;
        start_up(&argc, argv);
        // Only a window on the screen holds what was drawn into it.
        for (int i = 0; i < 1000 && !is_viewable(); ++i) {
            glutMainLoopEvent();
        }
        ASSERT_TRUE(is_viewable());
    }

    static bool is_viewable() {
        XWindowAttributes attributes;
        return XGetWindowAttributes(glXGetCurrentDisplay(), glXGetCurrentDrawable(), &attributes) !=
                   0 &&
               attributes.map_state == IsViewable;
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

    // Draws one frame and reads back what the window shows, as the GL counts rows: from the
    // bottom. The window's first row and column lie off the screen (the toolkit leaves its
    // position to a window manager, and there is none), so they stay black here.
    static Image frame() {
        on_display();
        Display* display = glXGetCurrentDisplay();
        XSync(display, False);
        Image pixels(static_cast<std::size_t>(width * height), {0, 0, 0});
        XImage* image = XGetImage(display, glXGetCurrentDrawable(), 1, 1, width - 1, height - 1,
                                  AllPlanes, ZPixmap);
        if (image == nullptr) {
            ADD_FAILURE() << "the window's pixels cannot be read";
            return pixels;
        }
        for (int y = 1; y < height; ++y) {
            for (int x = 1; x < width; ++x) {
                const unsigned long rgb = XGetPixel(image, x - 1, y - 1);
                pixels[static_cast<std::size_t>((height - 1 - y) * width + x)] = {
                    static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                    static_cast<std::uint8_t>(rgb)};
            }
        }
        XDestroyImage(image);
        return pixels;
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

Rgb at(const Image& image, std::array<int, 2> pixel) {
    const auto& p = image[static_cast<std::size_t>(pixel[1] * width + pixel[0])];
    return {p[0], p[1], p[2]};
}

bool is_black(const std::array<std::uint8_t, 3>& pixel) {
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
    const Image image = frame();
    EXPECT_TRUE(std::all_of(image.begin(), image.end(), is_black));
}

TEST_F(RealFrames, ColoursAddUpWhereTheCoreOverlapsARing) {
    // From the side, so that the core and its plume pass in front of the rings.
    scene.eye_x = 200.0f;
    scene.eye_z = 100.0f;
    const Image rings = frame();
    scene.ring_scale = 0.0f;
    scene.core_height = 40.0f;
    const Image core = frame();
    scene.ring_scale = 1.0f;
    const Image both = frame();

    int overlapping = 0;
    for (std::size_t i = 0; i < both.size(); ++i) {
        if (is_black(rings[i]) || is_black(core[i])) {
            continue;
        }
        bool saturated = false;
        for (int channel = 0; channel < 3; ++channel) {
            saturated = saturated || rings[i][channel] + core[i][channel] > 250;
        }
        if (saturated) {
            continue;
        }
        ++overlapping;
        int sum_rings = 0;
        int sum_core = 0;
        int sum_both = 0;
        for (int channel = 0; channel < 3; ++channel) {
            EXPECT_NEAR(both[i][channel], rings[i][channel] + core[i][channel], 2)
                << "pixel " << i << " channel " << channel;
            sum_rings += rings[i][channel];
            sum_core += core[i][channel];
            sum_both += both[i][channel];
        }
        EXPECT_GT(sum_both, std::max(sum_rings, sum_core)) << "pixel " << i;
        if (::testing::Test::HasFailure()) {
            break;
        }
    }
    EXPECT_GT(overlapping, 200) << "the core should pass in front of the rings";
}

}  // namespace
