// The real saver under valgrind's memcheck on a host's window that is resized and then destroyed:
// no invalid read or write, no use of uninitialised memory, no leak of its own, also on the way
// out after its window has gone.
#include "tests/real_program.h"

#include <cstdio>

#include "tests/memcheck_run.h"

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
    launch.wrapper = memcheck_wrapper();
    program = start_program_process(launch);
    ASSERT_TRUE(wait_for_new_frames(display, host, 3, 60.0)) << "no frames under valgrind\n"
                                                             << error_output();
    XResizeWindow(display, host, 300, 500);
    XSync(display, False);
    EXPECT_TRUE(wait_for_new_frames(display, host, 3, 60.0)) << "stopped drawing when resized";
    XDestroyWindow(display, host);
    XSync(display, False);
    expect_clean_end_under_memcheck(program);
}

}  // namespace
