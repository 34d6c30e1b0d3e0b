// Running a real program under valgrind's memcheck: the command around it, and the end that
// shows no finding. What the GL driver and the toolkit leave behind is suppressed in
// memcheck.supp, each with its reason.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "tests/x11_session.h"

#if !defined(TAMSEL_VALGRIND) || !defined(TAMSEL_MEMCHECK_SUPPRESSIONS)
#error "TAMSEL_VALGRIND and TAMSEL_MEMCHECK_SUPPRESSIONS must name valgrind and its suppressions"
#endif

// Quiet, so that anything on standard error is a finding; any finding also fails the status.
inline std::vector<std::string> memcheck_wrapper() {
    return {TAMSEL_VALGRIND,
            "--tool=memcheck",
            "--quiet",
            "--error-exitcode=99",
            "--leak-check=full",
            "--show-leak-kinds=definite,indirect",
            "--errors-for-leak-kinds=definite,indirect",
            "--keep-debuginfo=yes",
            "--num-callers=40",
            "--suppressions=" TAMSEL_MEMCHECK_SUPPRESSIONS};
}

// Waits for the program's end, which the leak check makes slow, and fails on any finding or on
// an end other than status 0.
inline void expect_clean_end_under_memcheck(Program& program) {
    const int status = wait_for_exit(program, 120.0);
    ASSERT_NE(status, -1) << "did not end under valgrind";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    const std::string findings = read_error_output(program);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "valgrind found errors (status 99) or the program "
                                      << "failed:\n"
                                      << findings;
    EXPECT_EQ(findings, "");
}
