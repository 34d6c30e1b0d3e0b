// A test fixture around the real program on an X server: a connection to the server, the
// program's process, and what it wrote to its standard error. The program is killed after a test
// that leaves it running.
// Xlib's macros (None, Bool, Status) must come after the test framework's names.
#pragma once

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "tests/x11_session.h"

constexpr double window_timeout = 30.0;  // generous: the sanitizer build starts slowly
constexpr double exit_timeout = 15.0;

class RealProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr) << "these tests need an X server (DISPLAY)";
    }

    void TearDown() override {
        kill_program(program);
        if (display != nullptr) {
            XCloseDisplay(display);
        }
    }

    // Starts the program and waits for its window, with the pointer inside it; None if no
    // window came.
    Window start(const Launch& launch) {
        kill_program(program);
        errors.clear();
        program = start_program_process(launch);
        const Window window = wait_for_window(display, "Tamsel", window_timeout);
        if (window != None) {
            point_into(display, window);
        }
        return window;
    }

    Window start(const std::vector<std::string>& arguments = {}) {
        Launch launch;
        launch.arguments = arguments;
        return start(launch);
    }

    // Everything the program has written to its standard error since it was started.
    const std::string& error_output() {
        errors += read_error_output(program);
        return errors;
    }

    // Waits for the program's end and returns its status as waitpid gives it, -1 if it did not
    // end in time.
    int exit_status() { return wait_for_exit(program, exit_timeout); }

    void expect_exit_status_zero(const std::string& what) {
        const int status = exit_status();
        ASSERT_NE(status, -1) << what << ": the program did not end";
        EXPECT_TRUE(WIFEXITED(status)) << what << ": ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0) << what << "\n" << error_output();
    }

    Display* display = nullptr;
    Program program;
    std::string errors;
};
