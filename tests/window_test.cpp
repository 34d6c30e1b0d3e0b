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

void pause_for(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// XSync returns once the server has processed the request, which says nothing about the program
// having drawn at the new size, so callers still have to wait for the picture.
void resize(Display* display, Window window, unsigned width, unsigned height) {
    XResizeWindow(display, window, width, height);
    XSync(display, False);
}

TEST_F(RealProgram, ThePictureFollowsEachNewShapeOfTheWindow) {
    // The shapes are those in which the whole disc fits.
    struct Shape {
        unsigned width, height;
    };
    // The expected radius follows the height alone, about 0.179 of it: 480 gives 85.9 pixels and
    // 240 gives 43.0. The odd sizes of 641 x 479 put the expected centre on half pixels, 320.5 and
    // 239.5.
    const Shape shapes[] = {{640, 480}, {1200, 240}, {420, 560}, {1000, 1000}, {641, 479}};
    for (const Shape& shape : shapes) {
        // The full-size rings are looked for in the first cycle of the animation, so each shape
        // needs a newly started program.
        const Window window = start();
        ASSERT_NE(window, None);
        resize(display, window, shape.width, shape.height);
        const LitBox full_size = wait_for_full_size_rings(display, window, 20.0);
        const std::string what = std::to_string(shape.width) + " x " + std::to_string(shape.height);
        ASSERT_FALSE(full_size.empty()) << what << ": nothing drawn";
        EXPECT_NEAR(full_size.height() / 2.0, full_size_ring_radius(shape.height), 3.0) << what;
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
    // With this set, Mesa reports GL errors on standard error, so the check for empty error output
    // at the end covers them too.
    launch.environment = {"MESA_DEBUG=1"};
    const Window window = start(launch);
    ASSERT_NE(window, None);
    struct Size {
        unsigned width, height;
    };
    // The last entry has to stay 640 x 480: the checks after the loops expect that size and need a
    // picture large enough to show changes.
    const Size storm[] = {{1, 1}, {8192, 1},    {1, 8192}, {4096, 64}, {64, 4096},
                          {1, 1}, {5000, 5000}, {2, 1},    {1, 2},     {640, 480}};
    for (int round = 0; round < 3; ++round) {
        for (const Size& size : storm) {
            resize(display, window, size.width, size.height);
            // Without a pause the sizes could pile up and the program might act on the last of
            // them alone.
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
        // Leaves the program running unmapped for a while, so that an end caused by the hidden
        // window shows in the next check.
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
