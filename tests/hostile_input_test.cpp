// The real program against hostile input to the only inputs it has: storms of keys without a
// character and of the mouse during a cycle, and command lines of garbage, of very many and very
// long arguments, and of the toolkit's own options with bad values.
#include "tests/real_program.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

void expect_no_sanitizer_report(const std::string& errors, const std::string& what) {
    EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << what << "\n" << errors;
    EXPECT_EQ(errors.find("runtime error"), std::string::npos) << what << "\n" << errors;
}

TEST_F(RealProgram, KeyAndMouseStormsDuringACycleChangeNothing) {
    Launch launch;
    launch.environment = {"MESA_DEBUG=1"};
    const Window window = start(launch);
    ASSERT_NE(window, None);
    // Keys that produce no character, modifiers and locks among them (each lock twice, so that
    // it ends as it began).
    const unsigned long keys[] = {
        XK_F1,       XK_F2,          XK_F5,          XK_F10,       XK_F12,       XK_Left,
        XK_Right,    XK_Up,          XK_Down,        XK_Home,      XK_End,       XK_Prior,
        XK_Next,     XK_Insert,      XK_Shift_L,     XK_Shift_R,   XK_Control_L, XK_Control_R,
        XK_Alt_L,    XK_Super_L,     XK_Menu,        XK_Caps_Lock, XK_Caps_Lock, XK_Num_Lock,
        XK_Num_Lock, XK_Scroll_Lock, XK_Scroll_Lock, XK_Print,     XK_Pause,
    };
    XWindowAttributes attributes;
    ASSERT_NE(XGetWindowAttributes(display, window, &attributes), 0);
    const int screen = DefaultScreen(display);
    const Clock::time_point started = Clock::now();
    int round = 0;
    // A whole cycle and more: every phase sees the storm.
    while (Clock::now() - started < std::chrono::milliseconds(4500)) {
        for (unsigned long key : keys) {
            press_key(display, key, round % 2 == 0 ? NoSymbol : XK_Shift_L);
        }
        for (unsigned int button = 1; button <= 9; ++button) {
            // Inside the window, outside it, and dragged across its edge.
            const int x = (round * 97 + static_cast<int>(button) * 53) % (attributes.width + 200);
            const int y = (round * 61 + static_cast<int>(button) * 31) % (attributes.height + 200);
            XTestFakeMotionEvent(display, screen, x, y, CurrentTime);
            XTestFakeButtonEvent(display, button, True, CurrentTime);
            XTestFakeMotionEvent(display, screen, y, x, CurrentTime);
            XTestFakeButtonEvent(display, button, False, CurrentTime);
        }
        XSync(display, False);
        ++round;
        if (!is_running(program)) {
            const int status = exit_status();
            FAIL() << "ended in round " << round << " with status " << status << "\n"
                   << error_output();
        }
    }
    XWindowAttributes after;
    ASSERT_NE(XGetWindowAttributes(display, window, &after), 0);
    EXPECT_EQ(after.width, attributes.width);
    EXPECT_EQ(after.height, attributes.height);
    EXPECT_EQ(window_title(display, window), "Tamsel");
    point_into(display, window);
    EXPECT_TRUE(wait_for_new_frames(display, window, 3, window_timeout)) << "stopped drawing";
    EXPECT_EQ(error_output(), "");
    press_key(display, XK_q);
    expect_exit_status_zero("q after " + std::to_string(round) + " rounds of storm");
}

enum class Outcome { Runs, Refused };

struct CommandLine {
    const char* what;
    std::vector<std::string> arguments;
    Outcome outcome;
    const char* report = "";  // what the toolkit says when it refuses
};

std::vector<std::string> many(std::size_t count, const std::string& argument) {
    return std::vector<std::string>(count, argument);
}

std::vector<CommandLine> command_lines() {
    // The longest argument Linux passes to a program: 128 KiB with its terminating zero.
    const std::string longest(128 * 1024 - 1, 'x');
    return {
        {"garbage",
         {"\x01\x02\x03", "\x7f\xfe\xff", "-", "--", "", " ", "%s%s%s%n", "-displa", "--display",
          "-display=:99", "-geometry=1x1", "-gldebugx"},
         Outcome::Runs},
        {"100 000 arguments", many(100000, "-x"), Outcome::Runs},
        {"four arguments of 128 KiB", many(4, longest), Outcome::Runs},
        {"-display of no server", {"-display", ":99"}, Outcome::Refused, "failed to open display"},
        {"-display of nonsense",
         {"-display", "::%n%s::/.."},
         Outcome::Refused,
         "failed to open display"},
        {"-display of 128 KiB", {"-display", longest}, Outcome::Refused, "failed to open display"},
        {"-display without a value", {"-display"}, Outcome::Refused, "must be followed"},
        {"-geometry of nonsense", {"-geometry", "abc"}, Outcome::Runs},
        {"-geometry of no size", {"-geometry", "0x0"}, Outcome::Runs},
        {"-geometry of negative sizes", {"-geometry", "-1x-1"}, Outcome::Runs},
        {"-geometry of huge numbers",
         {"-geometry", "99999999999x99999999999+99999999999+99999999999"},
         Outcome::Runs},
        {"-geometry at the ends of an int",
         {"-geometry", "+-2147483648-2147483648"},
         Outcome::Runs},
        {"-geometry of 128 KiB", {"-geometry", std::string(128 * 1024 - 1, '9')}, Outcome::Runs},
        {"-geometry without a value", {"-geometry"}, Outcome::Refused, "must be followed"},
        {"the toolkit's options twice",
         {"-sync", "-sync", "-direct", "-gldebug", "-gldebug"},
         Outcome::Runs},
    };
}

TEST_F(RealProgram, CommandLinesRunAsWithoutThemOrTheToolkitRefusesThem) {
    for (const CommandLine& line : command_lines()) {
        Launch launch;
        launch.arguments = line.arguments;
        if (line.outcome == Outcome::Refused) {
            kill_program(program);
            errors.clear();
            program = start_program_process(launch);
            const int status = exit_status();
            ASSERT_NE(status, -1) << line.what << ": the program did not end";
            EXPECT_TRUE(WIFEXITED(status)) << line.what << ": ended by signal " << WTERMSIG(status);
            EXPECT_NE(WEXITSTATUS(status), 0) << line.what;
            EXPECT_NE(error_output().find(line.report), std::string::npos)
                << line.what << ": expected the toolkit to say \"" << line.report << "\", got\n"
                << error_output();
            expect_no_sanitizer_report(error_output(), line.what);
            continue;
        }
        // As without arguments: the window, the animation, the key that ends it, and silence.
        const Window window = start(launch);
        ASSERT_NE(window, None) << line.what << ": no window\n" << error_output();
        XWindowAttributes attributes;
        ASSERT_NE(XGetWindowAttributes(display, window, &attributes), 0);
        EXPECT_EQ(attributes.width, 640) << line.what;
        EXPECT_EQ(attributes.height, 480) << line.what;
        EXPECT_EQ(window_title(display, window), "Tamsel") << line.what;
        // A -geometry may place the window off the screen, where no frame can be seen.
        if (!window_pixels(display, window).empty()) {
            EXPECT_TRUE(wait_for_new_frames(display, window, 2, window_timeout))
                << line.what << ": the animation does not run";
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            EXPECT_TRUE(is_running(program)) << line.what;
        }
        press_key(display, XK_q);
        expect_exit_status_zero(line.what);
        EXPECT_EQ(error_output(), "") << line.what;
    }
}

}  // namespace
