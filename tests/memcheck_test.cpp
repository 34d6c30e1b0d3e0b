// The real program under valgrind's memcheck for two cycles, with input and a resize on the way:
// no invalid read or write, no use of uninitialised memory, and no leak of the program's own.
// What the GL driver and the toolkit leave behind is suppressed in memcheck.supp, each with its
// reason.
#include "tests/real_program.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/memcheck_run.h"

namespace {

TEST_F(RealProgram, UnderMemcheckNoInvalidAccessAndNoLeakOfItsOwn) {
    Launch launch;
    launch.wrapper = memcheck_wrapper();
    const Window window = start(launch);
    ASSERT_NE(window, None) << "no window under valgrind\n" << error_output();
    const auto started = std::chrono::steady_clock::now();
    const int screen = DefaultScreen(display);
    int round = 0;
    while (std::chrono::steady_clock::now() - started < std::chrono::seconds(9)) {
        press_key(display, round % 2 == 0 ? XK_F1 : XK_Left);
        XTestFakeMotionEvent(display, screen, 50 + round % 500, 40 + round % 400, CurrentTime);
        XTestFakeButtonEvent(display, 1 + round % 5, True, CurrentTime);
        XTestFakeButtonEvent(display, 1 + round % 5, False, CurrentTime);
        if (round == 20) {
            XResizeWindow(display, window, 300, 500);
        } else if (round == 40) {
            XResizeWindow(display, window, 640, 480);
        }
        XSync(display, False);
        ++round;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_TRUE(is_running(program)) << "ended under valgrind\n" << error_output();
    }
    EXPECT_TRUE(wait_for_new_frames(display, window, 2, window_timeout)) << "stopped drawing";
    point_into(display, window);
    press_key(display, XK_q);
    expect_clean_end_under_memcheck(program);
}

}  // namespace
