// The real saver under valgrind's memcheck on a host's window that is resized and then destroyed:
// no invalid read or write, no use of uninitialised memory, no leak of its own, also on the way
// out after its window has gone. What the GL driver and the toolkit leave behind is suppressed in
// memcheck.supp, each with its reason.
#include "tests/real_program.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#if !defined(TAMSEL_VALGRIND) || !defined(TAMSEL_MEMCHECK_SUPPRESSIONS)
#error "TAMSEL_VALGRIND and TAMSEL_MEMCHECK_SUPPRESSIONS must name valgrind and its suppressions"
#endif

namespace {

TEST_F(RealProgram, TheSaverUnderMemcheckHasNoInvalidAccessAndNoLeakOfItsOwn) {
    const Window host =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 640, 480, 0, 0, 0);
    XMapWindow(display, host);
    XSync(display, False);
    char id[24];
    std::snprintf(id, sizeof id, "0x%lx", host);
    Launch launch;
    launch.arguments = {"--window-id", id};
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
    program = start_program_process(launch);
    ASSERT_TRUE(wait_for_new_frames(display, host, 3, 60.0)) << "no frames under valgrind\n"
                                                             << error_output();
    XResizeWindow(display, host, 300, 500);
    XSync(display, False);
    EXPECT_TRUE(wait_for_new_frames(display, host, 3, 60.0)) << "stopped drawing when resized";
    XDestroyWindow(display, host);
    XSync(display, False);
    // The leak check at exit takes a while under valgrind.
    const int status = wait_for_exit(program, 120.0);
    ASSERT_NE(status, -1) << "did not end under valgrind";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    const std::string findings = error_output();
    EXPECT_EQ(WEXITSTATUS(status), 0) << "valgrind found errors (status 99) or the saver failed:\n"
                                      << findings;
    EXPECT_EQ(findings, "");
}

}  // namespace
