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

#if !defined(TAMSEL_VALGRIND) || !defined(TAMSEL_MEMCHECK_SUPPRESSIONS)
#error "TAMSEL_VALGRIND and TAMSEL_MEMCHECK_SUPPRESSIONS must name valgrind and its suppressions"
#endif

namespace {

TEST_F(RealProgram, UnderMemcheckNoInvalidAccessAndNoLeakOfItsOwn) {
    Launch launch;
    // Quiet, so that anything on standard error is a finding; any finding also fails the status.
    launch.wrapper = {TAMSEL_VALGRIND,
                      "--tool=memcheck",
                      "--quiet",
                      "--error-exitcode=99",
                      "--leak-check=full",
                      "--show-leak-kinds=definite,indirect",
                      "--errors-for-leak-kinds=definite,indirect",
                      "--keep-debuginfo=yes",
                      "--num-callers=40",
                      "--suppressions=" TAMSEL_MEMCHECK_SUPPRESSIONS};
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
    // The leak check at exit takes a while under valgrind.
    const int status = wait_for_exit(program, 120.0);
    ASSERT_NE(status, -1) << "did not end under valgrind";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    const std::string findings = error_output();
    EXPECT_EQ(WEXITSTATUS(status), 0) << "valgrind found errors (status 99) or the program "
                                      << "failed:\n"
                                      << findings;
    EXPECT_EQ(findings, "");
}

}  // namespace
