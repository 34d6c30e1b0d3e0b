/*
 * Runs a program as a child process and drives its window through Xlib and the XTest extension. A
 * Program carries the state between calls: the process id, the read end of the child's standard
 * error and the text already taken from it. After the launch a caller polls for the window by
 * title, gives it the focus, sends input and compares pictures of it; the waits are loops of short
 * sleeps against a steady-clock deadline. Once the child is reaped its pid becomes -1, which later
 * calls take as ended.
 */
#include "tests/x11_session.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#ifndef TAMSEL_PROGRAM_PATH
#error "TAMSEL_PROGRAM_PATH must name the program under test"
#endif

namespace {

using Clock = std::chrono::steady_clock;

// The cast is needed because a duration in floating-point seconds does not convert implicitly to
// the clock's integer ticks; fractions such as 0.5 survive down to one tick.
Clock::time_point deadline_after(double seconds) {
    return Clock::now() +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

void pause_briefly() {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// IsViewable also requires every ancestor to be mapped, so a mapped window inside an unmapped
// parent does not count.
bool is_viewable(Display* display, Window window) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) != 0 &&
           attributes.map_state == IsViewable;
}

// Searches depth first and returns the first viewable match, or None. The recursion matters under
// a window manager, which may put the program's window inside a frame of its own.
Window find_window(Display* display, Window parent, const char* title) {
    Window root_return = 0;
    Window parent_return = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, parent, &root_return, &parent_return, &children, &count) == 0) {
        return None;
    }
    Window found = None;
    for (unsigned int i = 0; i < count && found == None; ++i) {
        if (window_title(display, children[i]) == title && is_viewable(display, children[i])) {
            found = children[i];
        } else {
            found = find_window(display, children[i], title);
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

}  // namespace

Program start_program_process(const Launch& launch) {
    int error_pipe[2];
    if (pipe(error_pipe) != 0) {
        return {};
    }
    // Everything the child needs is made before the fork.
    std::vector<std::string> command = launch.wrapper;
    // The wrapper comes first because execvp runs the first word: a wrapper of {"valgrind", "-q"}
    // and an argument "-x" give valgrind -q, the program's path, then -x.
    command.push_back(TAMSEL_PROGRAM_PATH);
    command.insert(command.end(), launch.arguments.begin(), launch.arguments.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of command, which must not be changed or destroyed
    // before the exec.
    for (std::string& word : command) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> settings;
#ifdef TAMSEL_KEEP_LOADED
    // Loaded ahead of the program (and so ahead of the sanitizer runtime, which has to be told
    // to allow it), the GL driver stays loaded until the leak check has run, so the check can
    // name the driver's leftovers and suppress them.
    settings.push_back("LD_PRELOAD=" TAMSEL_KEEP_LOADED);
    settings.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
    settings.push_back("LSAN_OPTIONS=suppressions=" TAMSEL_LEAK_SUPPRESSIONS
                       ":print_suppressions=0");
#endif
    // Placed last so that a caller's setting wins: putenv replaces an earlier value of the same
    // name.
    settings.insert(settings.end(), launch.environment.begin(), launch.environment.end());
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(error_pipe[1], STDERR_FILENO);
        close(error_pipe[0]);
        close(error_pipe[1]);
        if (launch.unset_display) {
            unsetenv("DISPLAY");
        }
        // DISPLAY is removed before this loop, so a launch can still set its own. putenv keeps the
        // pointer it is given, and the strings live until the exec replaces the process.
        for (std::string& setting : settings) {
            putenv(setting.data());
        }
        execvp(argv[0], argv.data());
        // Reached when execvp fails. _exit skips the exit handlers and stdio buffers copied from
        // the parent; wait_for_exit then returns 127 * 256 = 32512.
        _exit(127);
    }
    close(error_pipe[1]);
    // take_error_output reads until nothing is left, which on a blocking pipe would hang whenever
    // the program is silent.
    fcntl(error_pipe[0], F_SETFL, O_NONBLOCK);
    Program program;
    program.pid = pid;
    program.error_output = error_pipe[0];
    return program;
}

Window wait_for_window(Display* display, const char* title, double timeout_seconds) {
    const auto deadline = deadline_after(timeout_seconds);
    while (Clock::now() < deadline) {
        const Window window = find_window(display, DefaultRootWindow(display), title);
        if (window != None) {
            return window;
        }
        pause_briefly();
    }
    return None;
}

namespace {

void take_error_output(Program& program) {
    char buffer[4096];
    ssize_t count = 0;
    while (program.error_output >= 0 &&
           (count = read(program.error_output, buffer, sizeof buffer)) > 0) {
        program.unread_errors.append(buffer, static_cast<std::size_t>(count));
    }
}

}  // namespace

// The child is checked before the deadline, so even a zero timeout notices one that has ended. The
// result is the raw wait status: exit code 3 comes back as 768, death by signal 9 as 9. Output
// written after the last drain stays in the pipe for read_error_output.
int wait_for_exit(Program& program, double timeout_seconds) {
    const auto deadline = deadline_after(timeout_seconds);
    while (program.pid > 0) {
        take_error_output(program);
        int status = 0;
        const pid_t result = waitpid(program.pid, &status, WNOHANG);
        if (result == program.pid) {
            program.pid = -1;
            return status;
        }
        if (Clock::now() >= deadline) {
            return -1;
        }
        pause_briefly();
    }
    return -1;
}

bool is_running(const Program& program) {
    // Looks without reaping, so that wait_for_exit still sees the status later.
    siginfo_t info{};
    // With WNOHANG, waitid returns 0 whether or not the child has ended; si_pid, zeroed
    // beforehand, stays 0 while it still runs.
    return program.pid > 0 &&
           waitid(P_PID, static_cast<id_t>(program.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
}

// Discards the error text too, so read it first. A repeated call does nothing more, as both pid
// and descriptor are then -1.
void kill_program(Program& program) {
    if (program.pid > 0) {
        kill(program.pid, SIGKILL);
        waitpid(program.pid, nullptr, 0);
        program.pid = -1;
    }
    if (program.error_output >= 0) {
        close(program.error_output);
        program.error_output = -1;
    }
    program.unread_errors.clear();
}

std::string read_error_output(Program& program) {
    take_error_output(program);
    std::string text;
    text.swap(program.unread_errors);
    return text;
}

long resident_kib(const Program& program) {
    if (!is_running(program)) {
        return -1;
    }
    std::ifstream status("/proc/" + std::to_string(program.pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // For "VmRSS:   1234 kB" the number is parsed after the six characters of the label;
        // strtol skips the blanks and stops at the unit, giving 1234.
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return -1;
}

// The window must be viewable by now, since XSetInputFocus raises BadMatch on one that is not.
// Call this before press_key, whose events go to the focused window.
void point_into(Display* display, Window window) {
    XWindowAttributes attributes;
    XGetWindowAttributes(display, window, &attributes);
    XWarpPointer(display, None, window, 0, 0, 0, 0, attributes.width / 2, attributes.height / 2);
    XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
    XSync(display, False);
}

namespace {

// A key for the keysym: the one that produces it, else a key that produces nothing yet, which is
// given the keysym (as the only one of its group, so with and without Shift).
KeyCode key_for(Display* display, unsigned long keysym) {
    KeyCode code = XKeysymToKeycode(display, keysym);
    if (code != 0) {
        return code;
    }
    int first = 0;
    int last = 0;
    XDisplayKeycodes(display, &first, &last);
    int per_key = 0;
    KeySym* map =
        XGetKeyboardMapping(display, static_cast<KeyCode>(first), last - first + 1, &per_key);
    // The map holds per_key symbols for each keycode, starting at first: with first 8 and per_key
    // 7, key 10 begins at index 14. A key is spare when all its symbols are NoSymbol; if none is,
    // the result stays 0.
    for (int key = last; key >= first && code == 0; --key) {
        const KeySym* symbols = map + (key - first) * per_key;
        if (std::all_of(symbols, symbols + per_key, [](KeySym s) { return s == NoSymbol; })) {
            code = static_cast<KeyCode>(key);
        }
    }
    XFree(map);
    if (code != 0) {
        KeySym symbol = keysym;
        XChangeKeyboardMapping(display, code, 1, &symbol, 1);
        XSync(display, False);
    }
    return code;
}

}  // namespace

void press_key(Display* display, unsigned long keysym, unsigned long modifier) {
    const KeyCode code = key_for(display, keysym);
    const KeyCode held = modifier != NoSymbol ? key_for(display, modifier) : 0;
    // The modifier goes down before the key and up after it, so that both key events carry its
    // state.
    if (held != 0) {
        XTestFakeKeyEvent(display, held, True, CurrentTime);
    }
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    if (held != 0) {
        XTestFakeKeyEvent(display, held, False, CurrentTime);
    }
    XSync(display, False);
}

void click_button(Display* display, unsigned int button) {
    XTestFakeButtonEvent(display, button, True, CurrentTime);
    XTestFakeButtonEvent(display, button, False, CurrentTime);
    XSync(display, False);
}

WindowImage window_image(Display* display, Window window) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) == 0) {
        return {};
    }
    // The toolkit leaves the window's position to the window manager; without one the window
    // may stick out of the screen, and only what is on the screen can be read.
    int screen_x = 0;
    int screen_y = 0;
    Window child = None;
    XTranslateCoordinates(display, window, attributes.root, 0, 0, &screen_x, &screen_y, &child);
    WindowImage image;
    // Clips the window to the screen, in window coordinates. A 640-wide window at x = -100 gives
    // left 100; on a screen at least 540 wide, right is 640 and the width 540.
    image.left = std::max(0, -screen_x);
    image.top = std::max(0, -screen_y);
    const int right = std::min(attributes.width, WidthOfScreen(attributes.screen) - screen_x);
    const int bottom = std::min(attributes.height, HeightOfScreen(attributes.screen) - screen_y);
    if (right <= image.left || bottom <= image.top) {
        return {};
    }
    image.width = right - image.left;
    image.height = bottom - image.top;
    XImage* picture =
        XGetImage(display, window, image.left, image.top, static_cast<unsigned>(image.width),
                  static_cast<unsigned>(image.height), AllPlanes, ZPixmap);
    if (picture == nullptr) {
        return {};
    }
    image.pixels.reserve(static_cast<std::size_t>(image.width * image.height));
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            // Keeps the low 24 bits, so that padding or alpha bits cannot make equal colours
            // differ.
            image.pixels.push_back(XGetPixel(picture, x, y) & 0xFFFFFFul);
        }
    }
    XDestroyImage(picture);
    return image;
}

std::vector<unsigned long> window_pixels(Display* display, Window window) {
    return window_image(display, window).pixels;
}

bool wait_for_new_frames(Display* display, Window window, int count, double timeout_seconds) {
    const auto deadline = deadline_after(timeout_seconds);
    std::vector<unsigned long> last = window_pixels(display, window);
    int changes = 0;
    while (changes < count && Clock::now() < deadline) {
        pause_briefly();
        std::vector<unsigned long> now = window_pixels(display, window);
        // An unreadable picture is empty and is skipped without replacing last. Each picture is
        // compared with the one before it, so the sequence A, B, A counts as two changes.
        if (!now.empty() && now != last) {
            ++changes;
            last = std::move(now);
        }
    }
    return changes >= count;
}

std::string window_title(Display* display, Window window) {
    char* name = nullptr;
    // A window without a name yields an empty string; the null test guards the construction of
    // title. The name belongs to Xlib's allocator, so it is copied before XFree.
    if (XFetchName(display, window, &name) == 0 || name == nullptr) {
        return {};
    }
    std::string title = name;
    XFree(name);
    return title;
}
