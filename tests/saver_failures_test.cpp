// tamsel-saver where it cannot run: bad arguments and window ids, displays without GLX, windows
// that GL cannot draw on, and an X server that dies under it. Each ends with its status and a
// one-line message, never a hang or a death by signal.
#include "tests/real_program.h"

#include <GL/glx.h>
#include <X11/Xutil.h>
#include <signal.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/private_x_server.h"

namespace {

// Lower-case digits without leading zeros, as the expected messages spell ids: 2097153 becomes
// "0x200001". The buffer has room for the longest result, which with a 64-bit long is "0x", 16
// digits and the terminating null, 19 bytes of the 24.
std::string hexadecimal(unsigned long id) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%lx", id);
    return text;
}

// Fills in the first occurrence only, and returns a text without the placeholder unchanged, so
// callers can pass every string through it without looking first. The text is taken by value, so
// the constant table of invocations stays as it is for the next use.
std::string replaced(std::string text, const std::string& placeholder, const std::string& value) {
    const std::size_t at = text.find(placeholder);
    return at == std::string::npos ? text : text.replace(at, placeholder.size(), value);
}

// Adds to the program fixture a second X server that a test may start, break or kill without
// touching the one the suite runs on. The inherited connection `display` stays on the suite's
// server; `private_display` goes to the private one.
class SaverFailure : public RealProgram {
  protected:
    // Runs after a failed assertion too, so each step copes with a server or connection that was
    // never made. The order matters: Xlib ends the whole process when it finds a connection
    // broken, so the test's own connection closes first, then the base class kills a saver that is
    // still running, and only then does the server go.
    void TearDown() override {
        if (private_display != nullptr) {
            XCloseDisplay(private_display);
        }
        RealProgram::TearDown();
        stop_private_x_server(server, SIGTERM);
    }

    // Starts the saver and returns its exit status once it has ended, with what it wrote.
    int run_to_end(const Launch& launch, const std::string& what) {
        // A saver left over from an earlier run is killed before `program` is overwritten, and its
        // output is dropped, so that error_output() afterwards holds the text of this run alone.
        kill_program(program);
        errors.clear();
        program = start_program_process(launch);
        const int status = exit_status();
        // These are EXPECTs because an ASSERT returns without a value, which a function returning
        // int cannot do.
        EXPECT_NE(status, -1) << what << ": the saver did not end";
        EXPECT_TRUE(WIFEXITED(status)) << what << ": ended by signal " << WTERMSIG(status);
        // A saver that hung and one that died by a signal both give -1: the wait status -1 does
        // not count as a normal exit either. No caller expects -1, so its comparison with 1 or 2
        // fails as well and names the case.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // A private server with these arguments, and the test's connection to it.
    void start_server(const std::vector<std::string>& arguments) {
        // The ASSERTs below return from this function only, not from the test that called it.
        // Callers therefore check HasFatalFailure() straight afterwards, before they use
        // `private_display`, which is null if the server did not start.
        std::string error;
        ASSERT_TRUE(start_private_x_server(arguments, server, error)) << error;
        private_display = XOpenDisplay(server.display.c_str());
        ASSERT_NE(private_display, nullptr) << server.display;
    }

    // Its pid is -1 while no server runs, which turns the stop in TearDown into nothing.
    PrivateXServer server;
    // Owned by the test and null while closed. A test that closes it early must set it back to
    // null, or TearDown would close it a second time.
    Display* private_display = nullptr;
};

// One run of the saver and what must come of it. The strings may hold placeholders because the
// table is built before the test has a connection, when the display's name is not known yet.
struct Invocation {
    std::vector<std::string> arguments;
    std::vector<std::string> environment;  // "NAME=value"; "DISPLAY=" unsets the display
    // In the table, 2 goes with arguments, settings and window ids that are wrong in themselves,
    // and 1 with a display or compositor that is not there.
    int status;
    std::string message;  // the whole of its standard error after "tamsel-saver: "
};

// "@display" stands for the display's name, "@absent" for an id that names no window.
const Invocation bad_invocations[] = {
    {{"--frobnicate"}, {}, 2, "unknown or ambiguous option '--frobnicate' (see --help)"},
    {{"-frobnicate"}, {}, 2, "unknown or ambiguous option '-frobnicate' (see --help)"},
    {{"-f", "30"}, {}, 2, "unknown or ambiguous option '-f' (see --help)"},
    {{"-x"}, {}, 2, "unknown or ambiguous option '-x' (see --help)"},
    {{"-:"}, {}, 2, "unknown or ambiguous option '-:' (see --help)"},
    {{"stray"}, {}, 2, "unexpected argument 'stray' (see --help)"},
    {{"--root", "--", "stray"}, {}, 2, "unexpected argument 'stray' (see --help)"},
    {{"--fps"}, {}, 2, "option '--fps' needs a value (see --help)"},
    {{"-window-id"}, {}, 2, "option '-window-id' needs a value (see --help)"},
    {{"--fps", "0"}, {}, 2, "--fps: '0' is not a whole number from 1 to 1000 (see --help)"},
    {{"--fps", "1001"}, {}, 2, "--fps: '1001' is not a whole number from 1 to 1000 (see --help)"},
    {{"-fps", "-60"}, {}, 2, "--fps: '-60' is not a whole number from 1 to 1000 (see --help)"},
    {{"--fps", "60.5"}, {}, 2, "--fps: '60.5' is not a whole number from 1 to 1000 (see --help)"},
    {{"--fps", " 60"}, {}, 2, "--fps: ' 60' is not a whole number from 1 to 1000 (see --help)"},
    {{"--fps="}, {}, 2, "--fps: '' is not a whole number from 1 to 1000 (see --help)"},
    {{"--fps", "99999999999999999999999"},
     {},
     2,
     "--fps: '99999999999999999999999' is not a whole number from 1 to 1000 (see --help)"},
    {{"--seed", "4294967296"},
     {},
     2,
     "--seed: '4294967296' is not a whole number from 0 to 4294967295 (see --help)"},
    {{"--seed", "-1"},
     {},
     2,
     "--seed: '-1' is not a whole number from 0 to 4294967295 (see --help)"},
    {{"--window-id", "abc"},
     {},
     2,
     "--window-id: 'abc' is not a window id (decimal, or hexadecimal after 0x) (see --help)"},
    {{"--window-id", "0x"},
     {},
     2,
     "--window-id: '0x' is not a window id (decimal, or hexadecimal after 0x) (see --help)"},
    {{"--window-id", "0"},
     {},
     2,
     "--window-id: '0' is not a window id (decimal, or hexadecimal after 0x) (see --help)"},
    {{"--window-id", "0x0"},
     {},
     2,
     "--window-id: '0x0' is not a window id (decimal, or hexadecimal after 0x) (see --help)"},
    {{"--window-id", "-5"},
     {},
     2,
     "--window-id: '-5' is not a window id (decimal, or hexadecimal after 0x) (see --help)"},
    {{"--window-id", "0x1g"},
     {},
     2,
     "--window-id: '0x1g' is not a window id (decimal, or hexadecimal after 0x) (see --help)"},
    {{"--window-id", "0x100000000"},
     {},
     2,
     "--window-id: '0x100000000' is not a window id (decimal, or hexadecimal after 0x) (see "
     "--help)"},
    {{"--window-id", "4294967296"},
     {},
     2,
     "--window-id: '4294967296' is not a window id (decimal, or hexadecimal after 0x) (see "
     "--help)"},
    {{"--window-id", "12\n34\x1b[2J"},
     {},
     2,
     "--window-id: '12\\x0a34\\x1b[2J' is not a window id (decimal, or hexadecimal after 0x) "
     "(see --help)"},
    // Which of two values is meant would be a guess; a flag given twice says the same again.
    {{"--fps", "30", "--fps", "60"}, {}, 2, "--fps is given twice (see --help)"},
    {{"--max-pixels", "1920"},
     {},
     2,
     "--max-pixels: '1920' is not WIDTHxHEIGHT with sides from 32 to 4096 (see --help)"},
    {{"--max-pixels", "16x16"},
     {},
     2,
     "--max-pixels: '16x16' is not WIDTHxHEIGHT with sides from 32 to 4096 (see --help)"},
    {{"--wallpaper", "--on-battery", "pause"},
     {},
     2,
     "--on-battery: 'pause' is neither hold nor run (see --help)"},
    {{"--on-battery=Hold"}, {}, 2, "--on-battery: 'Hold' is neither hold nor run (see --help)"},
    {{"--on-battery", "run", "--on-battery", "hold"},
     {},
     2,
     "--on-battery is given twice (see --help)"},
    {{"-seed", "1", "--root", "--seed=1"}, {}, 2, "--seed is given twice (see --help)"},
    {{"--root", "--root", "--window-id", "1", "-window-id", "2"},
     {},
     2,
     "--window-id is given twice (see --help)"},
    {{"--fullscreen", "-root"},
     {},
     2,
     "--fullscreen is for a window of its own, not for a given one (see --help)"},
    {{"--fullscreen", "--window-id", "0x200001"},
     {},
     2,
     "--fullscreen is for a window of its own, not for a given one (see --help)"},
    // Bytes of 0x80 and above are UTF-8 and stay as they are; only control bytes are escaped.
    {{"--fps", "sechzig\xc3\xa4"},
     {},
     2,
     "--fps: 'sechzig\xc3\xa4' is not a whole number from 1 to 1000 (see --help)"},
    {{"--gr\xc3\xb6\xc3\x9f"
      "e"},
     {},
     2,
     "unknown or ambiguous option '--gr\xc3\xb6\xc3\x9f"
     "e' (see --help)"},
    {{"--window-id", "0X1fffffff\xe2\x82\xac"},
     {},
     2,
     "--window-id: '0X1fffffff\xe2\x82\xac' is not a window id (decimal, or hexadecimal after 0x) "
     "(see --help)"},
    {{},
     {"XSCREENSAVER_WINDOW=junk"},
     2,
     "XSCREENSAVER_WINDOW: 'junk' is not a window id (decimal, or hexadecimal after 0x) (see "
     "--help)"},
    {{"--root"},
     {"XSCREENSAVER_WINDOW=0x"},
     2,
     "XSCREENSAVER_WINDOW: '0x' is not a window id (decimal, or hexadecimal after 0x) (see "
     "--help)"},
    {{"--window-id", "@absent"},
     {},
     2,
     "no window @absent (from --window-id) on display '@display'"},
    {{"--root"},
     {"XSCREENSAVER_WINDOW=@absent"},
     2,
     "no window @absent (from XSCREENSAVER_WINDOW) on display '@display'"},
    {{"--cover", "--wallpaper"},
     {},
     2,
     "--fullscreen, --cover, --wallpaper and --idle exclude each other (see --help)"},
    {{"--fullscreen", "--cover"},
     {},
     2,
     "--fullscreen, --cover, --wallpaper and --idle exclude each other (see --help)"},
    {{"--cover", "--root"},
     {},
     2,
     "--cover draws on surfaces of its own, not on a given window (see --help)"},
    {{"--wallpaper", "--window-id", "0x10"},
     {},
     2,
     "--wallpaper draws on surfaces of its own, not on a given window (see --help)"},
    // The idle time, in whole seconds that the idle protocols' 32-bit milliseconds can hold.
    {{"--idle", "0"}, {}, 2, "--idle: '0' is not a whole number from 1 to 4294967 (see --help)"},
    {{"--idle", "-5"}, {}, 2, "--idle: '-5' is not a whole number from 1 to 4294967 (see --help)"},
    {{"--idle", "abc"},
     {},
     2,
     "--idle: 'abc' is not a whole number from 1 to 4294967 (see --help)"},
    {{"--idle", "4294968"},
     {},
     2,
     "--idle: '4294968' is not a whole number from 1 to 4294967 (see --help)"},
    {{"--idle"}, {}, 2, "option '--idle' needs a value (see --help)"},
    {{"--idle", "5", "--idle", "6"}, {}, 2, "--idle is given twice (see --help)"},
    {{"--idle", "60", "--wallpaper"},
     {},
     2,
     "--fullscreen, --cover, --wallpaper and --idle exclude each other (see --help)"},
    {{"--cover", "--idle", "60"},
     {},
     2,
     "--fullscreen, --cover, --wallpaper and --idle exclude each other (see --help)"},
    {{"--idle", "60", "--root"},
     {},
     2,
     "--idle draws on surfaces of its own, not on a given window (see --help)"},
    {{"--window-id", "0x10", "--idle", "60"},
     {},
     2,
     "--idle draws on surfaces of its own, not on a given window (see --help)"},
    {{"--idle", "60"},
     {"XSCREENSAVER_WINDOW=0x10"},
     2,
     "--idle watches the session itself, but XSCREENSAVER_WINDOW names a host's window (see "
     "--help)"},
    // On X alone the idle watch is xscreensaver's.
    {{"--idle", "60"},
     {"WAYLAND_DISPLAY="},
     1,
     "--idle watches a Wayland session, and WAYLAND_DISPLAY is not set; on X, let xscreensaver "
     "start the saver: see add-to-xscreensaver"},
    // The layers are Wayland's; an empty WAYLAND_DISPLAY names no compositor.
    {{"--cover"},
     {"WAYLAND_DISPLAY="},
     1,
     "--cover needs a Wayland compositor: WAYLAND_DISPLAY is not set"},
    {{"--wallpaper"},
     {"WAYLAND_DISPLAY="},
     1,
     "--wallpaper needs a Wayland compositor: WAYLAND_DISPLAY is not set"},
    {{"--root"}, {"DISPLAY=:65000"}, 1, "cannot open display ':65000'"},
    {{"--root"}, {"DISPLAY="}, 1, "no display: DISPLAY is not set"},
};

// Each row is a run of its own: placeholders are filled in, the saver runs to its end, and its
// status and whole standard error are compared. The checks are EXPECTs, so one bad row does not
// hide those after it.
TEST_F(SaverFailure, BadInvocationsGetAOneLineMessageAndTheirStatus) {
    // Resource ids of the last client that a server could take, which none of these tests is.
    const std::string absent = "0x1fffffff";
    // The name under which the test itself opened the display. The rows with an absent window
    // expect the saver to quote the same name.
    const std::string display_name = DisplayString(display);
    for (const Invocation& invocation : bad_invocations) {
        // A fresh launch for each row, so that an unset display or an extra variable does not
        // carry over to the next one.
        Launch launch;
        std::string what;
        for (const std::string& argument : invocation.arguments) {
            launch.arguments.push_back(replaced(argument, "@absent", absent));
            what += " " + argument;
        }
        for (const std::string& setting : invocation.environment) {
            // Only this exact setting removes the variable. "WAYLAND_DISPLAY=" is a different
            // string and goes on to the launch as it stands, and so does "DISPLAY=:65000", which
            // names a display that cannot be opened.
            if (setting == "DISPLAY=") {
                launch.unset_display = true;
            } else {
                launch.environment.push_back(replaced(setting, "@absent", absent));
            }
            // Settings go in front, so the label reads like a shell command: the row with --root
            // and XSCREENSAVER_WINDOW=0x gives " XSCREENSAVER_WINDOW=0x --root".
            what = " " + setting + what;
        }
        const int status = run_to_end(launch, what);
        EXPECT_EQ(status, invocation.status) << what;
        // The comparison covers everything written, the final newline included, so a second line
        // or a stray warning fails the row. For an absent window on display ":5" it is
        // "tamsel-saver: no window 0x1fffffff (from --window-id) on display ':5'" and a newline.
        const std::string expected =
            "tamsel-saver: " +
            replaced(replaced(invocation.message, "@absent", absent), "@display", display_name) +
            "\n";
        EXPECT_EQ(error_output(), expected) << what;
    }
}

// An X error about a window that is still there is a fault, not an ending: the saver names it.
TEST_F(SaverFailure, AnXErrorOnAWindowThatStillExistsEndsItWithStatusOneAndAMessage) {
    const Window host = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 150, 0,
                                            0, BlackPixel(display, 0));
    XMapWindow(display, host);
    // Xlib holds requests back in a buffer. The sync makes sure that the server has created the
    // window before the saver, on another connection, asks for it by its id.
    XSync(display, False);
    Launch launch;
    launch.arguments = {"--window-id", hexadecimal(host)};
    // The window exists and the arguments are valid, so the error has to be provoked, and these
    // two variables do that in the saver's process alone.
    launch.environment = {preloading(TAMSEL_SAVER_FAULTS), "TAMSEL_FAULT_REFUSED_AFTER=5"};
    EXPECT_EQ(run_to_end(launch, "a refused request"), 1);
    // ReparentWindow (request 7) with the window as its own parent.
    const std::string message = error_output();
    // With a start position of 0, rfind can match only at the very beginning, so this is a test
    // for a prefix. What follows "on " is left open.
    EXPECT_EQ(message.rfind("tamsel-saver: X error: BadMatch (invalid parameter attributes) in "
                            "request 7 on ",
                            0),
              0u)
        << message;
    // The first newline must also be the last character, which makes the message a single line. An
    // empty message would pass here, since size() - 1 wraps round to npos; the prefix check above
    // is what catches it.
    EXPECT_EQ(message.find('\n'), message.size() - 1) << message;
    XWindowAttributes attributes;
    // Confirms the premise of the test: the host window is still there after the saver has ended,
    // so the error was not about a window that had gone.
    EXPECT_NE(XGetWindowAttributes(display, host, &attributes), 0);
    XDestroyWindow(display, host);
}

TEST_F(SaverFailure, ADisplayWithoutGlxGetsAOneLineMessageAndStatusOne) {
    // Xvfb takes "-extension GLX" as an order to run without that extension.
    start_server({"-extension", "GLX"});
    ASSERT_FALSE(HasFatalFailure());
    const Window window = XCreateSimpleWindow(private_display, DefaultRootWindow(private_display),
                                              0, 0, 64, 64, 0, 0, 0);
    XMapWindow(private_display, window);
    XSync(private_display, False);
    // The three ways to get a window on X: the root, one of its own and one given by id. Each has
    // to end in the same message, whichever window the saver would have drawn on.
    const std::vector<std::vector<std::string>> command_lines = {
        {"--root"}, {}, {"--window-id", hexadecimal(window)}};
    for (const auto& arguments : command_lines) {
        Launch launch;
        launch.arguments = arguments;
        // Sends the saver to the private server; without it the saver would get the suite's
        // display, and the expected message names the private one.
        launch.environment = {"DISPLAY=" + server.display};
        const std::string what = arguments.empty() ? "its own window" : arguments[0];
        EXPECT_EQ(run_to_end(launch, what), 1) << what;
        EXPECT_EQ(error_output(),
                  "tamsel-saver: display '" + server.display + "' has no GLX, which GL needs\n")
            << what;
    }
}

// A visual that GL draws on, but single-buffered: the frame goes to a back buffer.
VisualID single_buffered_visual(Display* display) {
    // Only the fields named in the mask passed to XGetVisualInfo, here screen and class, take part
    // in the match; the zeros in the others mean nothing.
    XVisualInfo wanted{};
    wanted.screen = DefaultScreen(display);
    wanted.c_class = TrueColor;
    int count = 0;
    XVisualInfo* visuals =
        XGetVisualInfo(display, VisualScreenMask | VisualClassMask, &wanted, &count);
    // Doubles as "none found", which the caller must check: the loop runs until it is set or the
    // visuals run out.
    VisualID found = 0;
    for (int i = 0; i < count && found == 0; ++i) {
        // The starting values are those of a visual to pass over. If glXGetConfig fails it need
        // not store anything, and a visual it cannot answer for is then rejected rather than taken
        // by accident.
        int use_gl = 0;
        int rgba = 0;
        int double_buffer = 1;
        glXGetConfig(display, &visuals[i], GLX_USE_GL, &use_gl);
        glXGetConfig(display, &visuals[i], GLX_RGBA, &rgba);
        glXGetConfig(display, &visuals[i], GLX_DOUBLEBUFFER, &double_buffer);
        // Everything but the second buffer is in order, so a refusal of this visual comes down to
        // its being single-buffered.
        if (use_gl != 0 && rgba != 0 && double_buffer == 0) {
            found = visuals[i].visualid;
        }
    }
    XFree(visuals);
    return found;
}

// Makes a mapped 64 x 64 window on a given visual, or returns None if the screen has no such
// visual. The window belongs to the connection passed in and goes when that closes, unless it is
// destroyed sooner.
Window window_on_visual(Display* display, int screen, VisualID visual_id) {
    XVisualInfo wanted{};
    wanted.visualid = visual_id;
    wanted.screen = screen;
    int count = 0;
    XVisualInfo* visual = XGetVisualInfo(display, VisualIDMask | VisualScreenMask, &wanted, &count);
    if (visual == nullptr) {
        return None;
    }
    const Window root = RootWindow(display, screen);
    // A window whose visual differs from its parent's cannot inherit the parent's colour map or
    // border, and the X server would refuse it with BadMatch. So both are given explicitly: a
    // colour map made for this visual, and a border pixel that is 0 from the empty braces and
    // counts because of CWBorderPixel.
    XSetWindowAttributes settings{};
    settings.colormap = XCreateColormap(display, root, visual->visual, AllocNone);
    const Window window = XCreateWindow(display, root, 0, 0, 64, 64, 0, visual->depth, InputOutput,
                                        visual->visual, CWColormap | CWBorderPixel, &settings);
    XFree(visual);
    XMapWindow(display, window);
    // The saver will look for this id over its own connection, so the window must exist on the
    // server before the id is handed out.
    XSync(display, False);
    return window;
}

TEST_F(SaverFailure, WindowsThatGlCannotDrawOnGetAOneLineMessageAndStatusOne) {
    // A second screen of 8-bit colour maps, whose visuals GL does not draw on.
    start_server({"-screen", "0", "320x240x24", "-screen", "1", "320x240x8"});
    ASSERT_FALSE(HasFatalFailure());
    // The screen is given by number because the connection's default screen is 0, the 24-bit one.
    const Window colour_mapped = window_on_visual(
        private_display, 1, XVisualIDFromVisual(DefaultVisual(private_display, 1)));
    // The single-buffered and the input-only window live on the suite's server, the 8-bit one on
    // the private server; each case below therefore carries the display that its window belongs
    // to.
    const VisualID single_buffered = single_buffered_visual(display);
    ASSERT_NE(single_buffered, 0u) << "no single-buffered GL visual to try";
    const Window single = window_on_visual(display, DefaultScreen(display), single_buffered);
    XSetWindowAttributes nothing{};
    // X accepts an input-only window only with depth 0 and border width 0, the two zeros after the
    // size.
    const Window input_only = XCreateWindow(display, DefaultRootWindow(display), 0, 0, 64, 64, 0, 0,
                                            InputOnly, CopyFromParent, 0, &nothing);
    XMapWindow(display, input_only);
    XSync(display, False);

    struct Case {
        const char* what;
        std::string display_name;
        std::vector<std::string> arguments;
        std::string message;
    };
    // The suffix picks the default screen: with the server at ":5", ":5.1" makes --root mean the
    // root window of screen 1 instead of screen 0.
    const std::string screen_one = server.display + ".1";
    const std::string visual_one =
        hexadecimal(XVisualIDFromVisual(DefaultVisual(private_display, 1)));
    // The messages are put together here because the servers hand out the ids at run time. In the
    // first case the display name leads to screen 0 while the window is on screen 1: window ids
    // hold for the whole server, so the saver must find the window and complain about its visual,
    // not report it missing.
    const Case cases[] = {
        {"a window on an 8-bit screen",
         server.display,
         {"--window-id", hexadecimal(colour_mapped)},
         "GL cannot draw on window " + hexadecimal(colour_mapped) + ": its visual " + visual_one +
             " is not double-buffered RGBA for GL"},
        {"the root window of an 8-bit screen",
         screen_one,
         {"--root"},
         "GL cannot draw on window " + hexadecimal(RootWindow(private_display, 1)) +
             ": its visual " + visual_one + " is not double-buffered RGBA for GL"},
        {"a single-buffered window",
         DisplayString(display),
         {"--window-id", hexadecimal(single)},
         "GL cannot draw on window " + hexadecimal(single) + ": its visual " +
             hexadecimal(single_buffered) + " is not double-buffered RGBA for GL"},
        {"an input-only window",
         DisplayString(display),
         {"--window-id", hexadecimal(input_only)},
         "window " + hexadecimal(input_only) + " is input-only: GL cannot draw on it"},
    };
    for (const Case& c : cases) {
        Launch launch;
        launch.arguments = c.arguments;
        launch.environment = {"DISPLAY=" + c.display_name};
        EXPECT_EQ(run_to_end(launch, c.what), 1) << c.what;
        EXPECT_EQ(error_output(), "tamsel-saver: " + c.message + "\n") << c.what;
    }
    // Only the windows on the suite's server are cleared away here; the one on the private server
    // goes with it in TearDown.
    XDestroyWindow(display, single);
    XDestroyWindow(display, input_only);
}

// Each case goes through the same steps on a server of its own: start it, let the saver draw,
// close the test's connection, kill the server, and see how the saver ends. They differ in what
// the saver draws on and in whether it is likely to be asleep when the connection breaks.
TEST_F(SaverFailure, AnXServerThatDiesEndsItWithAOneLineMessageAndStatusOne) {
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {"drawing on the root window", {"--root"}},
        {"asleep between frames at one a second", {"--root", "--fps", "1"}},
        {"drawing on a window of its own", {}},
        {"drawing on a host's window", {"--window-id", "@host"}},
    };
    for (const Case& c : cases) {
        // The end of the previous round left `server` without a process and `private_display`
        // null, so the same members can be used again.
        start_server({"-screen", "0", "320x240x24"});
        ASSERT_FALSE(HasFatalFailure());
        // The host's window outlives the test's connection, which must close before the server
        // dies: Xlib would end the test as well.
        XSetCloseDownMode(private_display, RetainPermanent);
        const Window host = XCreateSimpleWindow(private_display, DefaultRootWindow(private_display),
                                                0, 0, 200, 150, 0, 0, 0);
        XMapWindow(private_display, host);
        XSync(private_display, False);
        Launch launch;
        for (const std::string& argument : c.arguments) {
            // Here the argument must equal the placeholder as a whole. The id is known only now,
            // since every round has a new server and a new host window.
            launch.arguments.push_back(argument == "@host" ? hexadecimal(host) : argument);
        }
        launch.environment = {"DISPLAY=" + server.display};
        // The steps of run_to_end() without its wait: the saver has to be alive and drawing when
        // the server is killed.
        kill_program(program);
        errors.clear();
        program = start_program_process(launch);
        // The window in which to look for frames. One of the saver's own has to be awaited by its
        // title; the root and the host's window exist already. The check for no arguments comes
        // first because the next one reads arguments[0].
        const Window drawn_on = c.arguments.empty()
                                    ? wait_for_window(private_display, "Tamsel", window_timeout)
                                : c.arguments[0] == "--root" ? DefaultRootWindow(private_display)
                                                             : host;
        ASSERT_NE(drawn_on, None) << c.what;
        // The server may be killed only after a frame has appeared. Earlier, the saver could still
        // be starting, and the case would test a failed start instead of a lost connection.
        EXPECT_TRUE(wait_for_new_frames(private_display, drawn_on, 1, window_timeout))
            << c.what << ": nothing drawn\n"
            << error_output();
        XCloseDisplay(private_display);
        // Keeps TearDown from closing it again if one of the assertions below ends the test.
        private_display = nullptr;
        // SIGKILL cannot be caught, so the server gets no chance to close down in order. The call
        // returns once the process is gone, so the saver's connection is already broken when the
        // wait for its end begins.
        stop_private_x_server(server, SIGKILL);

        const int status = exit_status();
        // The wait is 15 s, ample even for the case at one frame a second, where the saver may
        // sleep for up to a second before it touches the connection.
        ASSERT_NE(status, -1) << c.what << ": the saver hangs";
        // WEXITSTATUS means something only after a normal exit, so a death by signal stops the
        // test here.
        ASSERT_TRUE(WIFEXITED(status)) << c.what << ": ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 1) << c.what;
        // The status alone would not be enough: Xlib's default handler for a lost connection also
        // exits with 1, after a message of its own. The exact text shows that the saver dealt with
        // the loss itself.
        EXPECT_EQ(error_output(), "tamsel-saver: lost the connection to the X server\n") << c.what;
    }
}

}  // namespace
