// The real program through real changes of its window: new shapes that the picture follows in the
// next frames, a storm of extreme sizes, and minimising and restoring. Nothing traps, and the
// animation goes on.
#include "tests/real_program.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

void pause_for(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void resize(Display* display, Window window, unsigned width, unsigned height) {
    XResizeWindow(display, window, width, height);
    XSync(display, False);
}

// The smallest box around every pixel that is not black, in window coordinates.
struct LitBox {
    int left = 1 << 30;
    int top = 1 << 30;
    int right = -1;
    int bottom = -1;

    bool empty() const { return right < left; }
    double centre_x() const { return (left + right + 1) / 2.0; }
    double centre_y() const { return (top + bottom + 1) / 2.0; }
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
};

LitBox lit_box(const WindowImage& image) {
    LitBox box;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (image.pixels[static_cast<std::size_t>(y * image.width + x)] != 0) {
                box.left = std::min(box.left, image.left + x);
                box.right = std::max(box.right, image.left + x);
                box.top = std::min(box.top, image.top + y);
                box.bottom = std::max(box.bottom, image.top + y);
            }
        }
    }
    return box;
}

TEST_F(RealProgram, ThePictureFollowsEachNewShapeOfTheWindow) {
    // In the first cycle the camera looks straight down on the rings, so at full size they show as
    // a disc around the window's centre whose radius, with the half-height of 9 at the near plane
    // (5), is (165 / 256) * (5 / 9) of half the window's height, whatever its width. (The shapes
    // are those in which the whole disc fits.)
    struct Shape {
        unsigned width, height;
    };
    const Shape shapes[] = {{640, 480}, {1200, 240}, {420, 560}, {1000, 1000}, {641, 479}};
    for (const Shape& shape : shapes) {
        const Window window = start();
        ASSERT_NE(window, None);
        resize(display, window, shape.width, shape.height);
        // The rings hold their full size from the end of Grow until the core climbs past them:
        // the first picture whose disc has kept its size for a fifth of a second shows them so,
        // however late the program started. While they grow, the disc widens by about a tenth
        // of the window's height in that time.
        const Clock::time_point give_up = Clock::now() + std::chrono::seconds(20);
        LitBox full_size;
        LitBox steady;
        Clock::time_point steady_since = Clock::now();
        while (Clock::now() < give_up) {
            const LitBox box = lit_box(window_image(display, window));
            if (box.empty() || std::abs(box.height() - steady.height()) > 1 || steady.empty()) {
                steady = box;
                steady_since = Clock::now();
            } else if (Clock::now() - steady_since > std::chrono::milliseconds(200)) {
                full_size = box;
                break;
            }
            pause_for(20);
        }
        const std::string what = std::to_string(shape.width) + " x " + std::to_string(shape.height);
        ASSERT_FALSE(full_size.empty()) << what << ": nothing drawn";
        const double radius = 165.0 / 256.0 * 5.0 / 9.0 * shape.height / 2.0;
        EXPECT_NEAR(full_size.height() / 2.0, radius, 3.0) << what;
        EXPECT_NEAR(full_size.width(), full_size.height(), 3.0)
            << what << ": the disc is not round";
        EXPECT_NEAR(full_size.centre_x(), shape.width / 2.0, 2.0) << what;
        EXPECT_NEAR(full_size.centre_y(), shape.height / 2.0, 2.0) << what;
        point_into(display, window);
        press_key(display, XK_q);
        expect_exit_status_zero(what);
        EXPECT_EQ(error_output(), "") << what;
    }
}

TEST_F(RealProgram, AStormOfSizesAndMinimisingLeaveItDrawing) {
    Launch launch;
    launch.environment = {"MESA_DEBUG=1"};
    const Window window = start(launch);
    ASSERT_NE(window, None);
    struct Size {
        unsigned width, height;
    };
    const Size storm[] = {{1, 1}, {8192, 1},    {1, 8192}, {4096, 64}, {64, 4096},
                          {1, 1}, {5000, 5000}, {2, 1},    {1, 2},     {640, 480}};
    for (int round = 0; round < 3; ++round) {
        for (const Size& size : storm) {
            resize(display, window, size.width, size.height);
            pause_for(60);
            ASSERT_TRUE(is_running(program))
                << "ended at " << size.width << " x " << size.height << "\n"
                << error_output();
        }
    }
    XWindowAttributes attributes;
    ASSERT_NE(XGetWindowAttributes(display, window, &attributes), 0);
    EXPECT_EQ(attributes.width, 640);
    EXPECT_EQ(attributes.height, 480);
    EXPECT_TRUE(wait_for_new_frames(display, window, 3, window_timeout)) << "stopped drawing";

    // Minimising asks the window manager; without one the window is unmapped as one would.
    for (int round = 0; round < 3; ++round) {
        XIconifyWindow(display, window, DefaultScreen(display));
        XUnmapWindow(display, window);
        XSync(display, False);
        pause_for(300);
        ASSERT_TRUE(is_running(program)) << "ended while minimised\n" << error_output();
        XMapWindow(display, window);
        XSync(display, False);
        EXPECT_TRUE(wait_for_new_frames(display, window, 3, window_timeout))
            << "no new frames after restoring, round " << round;
    }
    point_into(display, window);
    press_key(display, XK_q);
    expect_exit_status_zero("q after the storm");
    EXPECT_EQ(error_output(), "");
}

}  // namespace
