// tamsel-saver as its hosts run it, on a real X server: the window that it is handed and nothing
// else, the new sizes of that window, a window of its own, and every way in which it ends.
#include "tests/real_program.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// How long the tests wait for the saver to end after each ending that a host causes: a guard
// against a saver that hangs, not a measure of its speed, which make bench takes (some 30 ms on
// an idle machine; a loaded one, or the sanitizers' leak check at exit, can take a second).
constexpr double ending_seconds = 5.0;

std::string hexadecimal(unsigned long id) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%lx", id);
    return text;
}

void pause_for(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Every window on the display, below the root.
void collect_windows(Display* display, Window parent, std::set<Window>& windows) {
    Window root = None;
    Window parent_of = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, parent, &root, &parent_of, &children, &count) == 0) {
        return;
    }
    for (unsigned int i = 0; i < count; ++i) {
        windows.insert(children[i]);
        collect_windows(display, children[i], windows);
    }
    if (children != nullptr) {
        XFree(children);
    }
}

std::set<Window> all_windows(Display* display) {
    std::set<Window> windows;
    collect_windows(display, DefaultRootWindow(display), windows);
    return windows;
}

// Pixels with a channel above a dim grey: the rings, the core and the plume all are.
int lit_pixels(const WindowImage& image) {
    int lit = 0;
    for (const unsigned long pixel : image.pixels) {
        lit += (pixel >> 16 & 0xFF) > 40 || (pixel >> 8 & 0xFF) > 40 || (pixel & 0xFF) > 40;
    }
    return lit;
}

class Saver : public RealProgram {
  protected:
    // A window as a host makes it: black, at the top left of the screen, mapped; the test asks
    // for no events on it.
    Window create_host(unsigned width, unsigned height) {
        const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, width,
                                                  height, 0, 0, BlackPixel(display, 0));
        XStoreName(display, window, "host");
        XMapWindow(display, window);
        XSync(display, False);
        for (int i = 0; i < 1000; ++i) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display, window, &attributes) != 0 &&
                attributes.map_state == IsViewable) {
                break;
            }
            pause_for(5);
        }
        return window;
    }

    void run_saver(const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment = {}) {
        kill_program(program);
        errors.clear();
        Launch launch;
        launch.arguments = arguments;
        launch.environment = environment;
        program = start_program_process(launch);
    }

    // Waits until the window shows at least `fewest` lit pixels.
    bool wait_for_picture(Window window, int fewest = 50) {
        const Clock::time_point give_up = Clock::now() + std::chrono::seconds(30);
        while (Clock::now() < give_up && is_running(program)) {
            if (lit_pixels(window_image(display, window)) >= fewest) {
                return true;
            }
            pause_for(20);
        }
        return false;
    }

    // Waits for the saver's end after the moment `since`: its status as waitpid gives it, and
    // how long after `since` it was seen to end.
    double seconds_to_end(Clock::time_point since, int& status) {
        status = exit_status();
        return std::chrono::duration<double>(Clock::now() - since).count();
    }

    void expect_clean_end_within(double seconds, Clock::time_point since, const std::string& what) {
        int status = -1;
        const double took = seconds_to_end(since, status);
        ASSERT_NE(status, -1) << what << ": the saver did not end";
        ASSERT_TRUE(WIFEXITED(status)) << what << ": ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0) << what << "\n" << error_output();
        EXPECT_LE(took, seconds) << what << ": ended after " << took << " s";
        EXPECT_EQ(error_output(), "") << what;
    }
};

// Events that would mean that the saver reads the keyboard or the pointer.
constexpr long input_events = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                              PointerMotionMask | ButtonMotionMask | EnterWindowMask |
                              LeaveWindowMask | FocusChangeMask | KeymapStateMask;

TEST_F(Saver, DrawsOnTheWindowItIsHandedCreatesNoneAndLeavesItsInputToTheHost) {
    struct Naming {
        const char* how;
        bool in_environment;  // XSCREENSAVER_WINDOW, which wins over --root and --window-id
        std::vector<std::string> arguments;  // "@id" stands for the window's id
        const char* id_format;               // printf's, for the id
    };
    const Naming namings[] = {
        {"--window-id in hexadecimal", false, {"--window-id", "@id"}, "0x%lx"},
        {"-window-id in decimal", false, {"-window-id", "@id"}, "%lu"},
        {"--window-id with 0X in capitals", false, {"--window-id", "@id"}, "0X%lX"},
        {"XSCREENSAVER_WINDOW over --root", true, {"--root"}, "0x%lx"},
        {"XSCREENSAVER_WINDOW in decimal", true, {}, "%lu"},
        {"--window-id over --root", false, {"--root", "--window-id", "@id"}, "0x%lx"},
        // As xscreensaver's settings dialog runs the list's command for its preview pane.
        {"the settings dialog's preview",
         true,
         {"--root", "--fps", "71", "--window-id", "@id"},
         "0x%lX"},
        {"XSCREENSAVER_WINDOW over another --window-id",
         true,
         {"--window-id", "0x1fffffff"},
         "%lu"},
    };
    for (const Naming& naming : namings) {
        SCOPED_TRACE(naming.how);
        const Window host = create_host(640, 480);
        char id[24];
        std::snprintf(id, sizeof id, naming.id_format, host);
        std::vector<std::string> arguments;
        for (const std::string& argument : naming.arguments) {
            arguments.push_back(argument == "@id" ? std::string(id) : argument);
        }
        std::vector<std::string> environment;
        if (naming.in_environment) {
            environment.push_back(std::string("XSCREENSAVER_WINDOW=") + id);
        }
        const std::set<Window> windows_before = all_windows(display);
        const WindowImage screen_before = window_image(display, DefaultRootWindow(display));
        run_saver(arguments, environment);

        ASSERT_TRUE(wait_for_picture(host)) << "nothing drawn\n" << error_output();
        EXPECT_TRUE(wait_for_new_frames(display, host, 3, window_timeout)) << "not animated";
        EXPECT_EQ(all_windows(display), windows_before) << "windows were created or destroyed";
        XWindowAttributes attributes;
        ASSERT_NE(XGetWindowAttributes(display, host, &attributes), 0);
        EXPECT_EQ(attributes.all_event_masks & input_events, 0)
            << "someone asks for input on the host's window";
        EXPECT_NE(attributes.all_event_masks & StructureNotifyMask, 0)
            << "the saver does not watch its window";
        // Outside the host's window the screen stays as it was: nothing is drawn on the root.
        const WindowImage screen_now = window_image(display, DefaultRootWindow(display));
        ASSERT_EQ(screen_now.pixels.size(), screen_before.pixels.size());
        for (int y = 0; y < screen_now.height; y += 7) {
            for (int x = y < 480 ? 640 : 0; x < screen_now.width; x += 7) {
                const std::size_t at = static_cast<std::size_t>(y * screen_now.width + x);
                ASSERT_EQ(screen_now.pixels[at], screen_before.pixels[at])
                    << "the screen changed at (" << x << ", " << y << ")";
            }
        }
        // Keys and the pointer are the host's: they change nothing.
        point_into(display, host);
        press_key(display, XK_q);
        press_key(display, XK_Escape);
        click_button(display, 1);
        EXPECT_TRUE(wait_for_new_frames(display, host, 3, window_timeout)) << "stopped drawing";
        ASSERT_TRUE(is_running(program)) << error_output();

        // The host ends it by destroying the window.
        XDestroyWindow(display, host);
        XSync(display, False);
        expect_clean_end_within(ending_seconds, Clock::now(), "window destroyed");
    }
}

TEST_F(Saver, ThePictureFollowsEachNewSizeOfItsWindow) {
    struct Shape {
        unsigned width, height;
    };
    // Shapes in which the whole disc of the rings fits.
    // 640 x 300 keeps the width, so that only a new height calls for a new viewport.
    const Shape shapes[] = {{1200, 240}, {420, 560}, {1000, 1000}, {641, 479}, {640, 300}};
    for (const Shape& shape : shapes) {
        const std::string what = std::to_string(shape.width) + " x " + std::to_string(shape.height);
        const Window host = create_host(640, 480);
        run_saver({"--window-id", hexadecimal(host)});
        // Resized while the rings grow in the first cycle, when the camera looks straight down.
        ASSERT_TRUE(wait_for_picture(host, 1)) << what << ": nothing drawn\n" << error_output();
        XResizeWindow(display, host, shape.width, shape.height);
        XSync(display, False);
        const LitBox full_size = wait_for_full_size_rings(display, host, 20.0);
        ASSERT_FALSE(full_size.empty()) << what << ": no rings at full size";
        EXPECT_NEAR(full_size.height() / 2.0, full_size_ring_radius(shape.height), 3.0) << what;
        EXPECT_NEAR(full_size.width(), full_size.height(), 3.0)
            << what << ": the disc is not round";
        EXPECT_NEAR(full_size.centre_x(), shape.width / 2.0, 2.0) << what;
        EXPECT_NEAR(full_size.centre_y(), shape.height / 2.0, 2.0) << what;
        XDestroyWindow(display, host);
        XSync(display, False);
        expect_clean_end_within(ending_seconds, Clock::now(), what + ", then destroyed");
    }
}

TEST_F(Saver, EachEndingSignalEndsItByThatSignalAfterItsCleanUp) {
    struct Case {
        int signal_number;
        const char* name;
        const char* fps;    // at 1 frame a second it is asleep when the signal comes
        const char* fault;  // frames that run late, past the start of the next one
    };
    const Case cases[] = {
        {SIGTERM, "SIGTERM", "60", ""},
        {SIGINT, "SIGINT", "60", ""},
        {SIGHUP, "SIGHUP", "60", ""},
        {SIGTERM, "SIGTERM", "1", ""},
        {SIGINT, "SIGINT", "1", ""},
        {SIGHUP, "SIGHUP", "1", ""},
        {SIGTERM, "SIGTERM", "60", "TAMSEL_FAULT_SLOW_FRAME_MS=40"},
        {SIGTERM, "SIGTERM", "60", "TAMSEL_FAULT_SLOW_EVENT_CHECK_MS=40"},
        {SIGHUP, "SIGHUP", "1000", "TAMSEL_FAULT_SLOW_EVENT_CHECK_MS=5"},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.name) + " at " + c.fps + " fps " + c.fault;
        const Window host = create_host(320, 240);
        std::vector<std::string> environment = {preloading(TAMSEL_SAVER_FAULTS)};
        if (*c.fault != '\0') {
            environment.push_back(c.fault);
        }
        run_saver({"--window-id", hexadecimal(host), "--fps", c.fps}, environment);
        ASSERT_TRUE(wait_for_picture(host, 1)) << what << ": nothing drawn\n" << error_output();
        pause_for(300);
        const Clock::time_point sent = Clock::now();
        kill(program.pid, c.signal_number);
        int status = -1;
        const double took = seconds_to_end(sent, status);
        ASSERT_NE(status, -1) << what << ": the saver did not end";
        // Ended by the signal itself, as hosts expect of a display mode, and not before it had
        // let go of the window: the host's window is as the host left it.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal_number)
            << what << ": status " << status << "\n"
            << error_output();
        EXPECT_LE(took, ending_seconds) << what << ": ended after " << took << " s";
        EXPECT_EQ(error_output(), "") << what;
        XWindowAttributes attributes;
        EXPECT_NE(XGetWindowAttributes(display, host, &attributes), 0) << what;
        XDestroyWindow(display, host);
    }
}

// A server that takes the connection and never answers: an X server on the abstract socket that
// Xlib tries first for display :N, on the first N that no server has, or a Wayland compositor on
// a socket that WAYLAND_DISPLAY names by its path.
struct SilentServer {
    int listener = -1;
    std::string setting;  // for the saver's environment: DISPLAY or WAYLAND_DISPLAY
    std::string folder;   // the Wayland socket's, removed afterwards

    explicit SilentServer(bool wayland) {
        if (wayland) {
            char made[] = "/tmp/tamsel-silent-XXXXXX";
            if (mkdtemp(made) == nullptr) {
                return;
            }
            folder = made;
            const std::string path = folder + "/wayland-0";
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
            if (listen_on(address, static_cast<socklen_t>(sizeof address))) {
                setting = "WAYLAND_DISPLAY=" + path;
            }
            return;
        }
        for (int number = 4000; number < 4100 && listener < 0; ++number) {
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const int length = std::snprintf(address.sun_path + 1, sizeof address.sun_path - 1,
                                             "/tmp/.X11-unix/X%d", number);
            if (listen_on(address, static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 +
                                                          static_cast<std::size_t>(length)))) {
                setting = "DISPLAY=:" + std::to_string(number);
            }
        }
    }
    ~SilentServer() {
        if (listener >= 0) {
            close(listener);
        }
        if (!folder.empty()) {
            unlink((folder + "/wayland-0").c_str());
            rmdir(folder.c_str());
        }
    }

    bool listen_on(const sockaddr_un& address, socklen_t length) {
        listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (bind(listener, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
            listen(listener, 4) != 0) {
            close(listener);
            listener = -1;
        }
        return listener >= 0;
    }

    // Takes the next connection and keeps it open, unanswered; -1 if none came in time.
    int take_connection() {
        pollfd waiting = {listener, POLLIN, 0};
        return poll(&waiting, 1, 30'000) == 1 ? accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)
                                              : -1;
    }
};

// Before it has a window there is nothing to let go of, and an ending signal ends it at once: it
// must not sit out the alarm that bounds a clean-up (the preload reports any alarm set), on
// either host.
TEST_F(Saver, EachEndingSignalEndsItAtOnceWhileItWaitsForAServerThatNeverAnswers) {
    struct Case {
        bool wayland;
        std::vector<std::string> arguments;
        int signal_number;
        const char* name;
    };
    const Case cases[] = {{false, {"--root"}, SIGTERM, "X11, SIGTERM"},
                          {false, {"--root"}, SIGINT, "X11, SIGINT"},
                          {false, {"--root"}, SIGHUP, "X11, SIGHUP"},
                          {true, {}, SIGTERM, "Wayland, SIGTERM"},
                          {true, {}, SIGHUP, "Wayland, SIGHUP"},
                          {true, {"--idle", "300"}, SIGTERM, "Wayland --idle, SIGTERM"}};
    for (const Case& c : cases) {
        SilentServer server(c.wayland);
        ASSERT_GE(server.listener, 0) << c.name << ": no socket for the silent server";
        run_saver(c.arguments,
                  {server.setting, preloading(TAMSEL_SAVER_FAULTS), "TAMSEL_FAULT_WATCH_ALARM=1"});
        const int connection = server.take_connection();
        ASSERT_GE(connection, 0) << c.name << ": the saver did not connect";
        // Well into its wait for the server's first answer.
        pause_for(200);
        kill(program.pid, c.signal_number);
        int status = -1;
        const double took = seconds_to_end(Clock::now(), status);
        close(connection);
        ASSERT_NE(status, -1) << c.name << ": the saver did not end";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal_number)
            << c.name << ": status " << status << "\n"
            << error_output();
        EXPECT_EQ(error_output(), "") << c.name << ": it waited for the clean-up's alarm";
        EXPECT_LE(took, ending_seconds) << c.name << ": ended after " << took << " s";
    }
}

// A shell starts `cmd &` with SIGINT ignored, nohup with SIGHUP ignored: an ending signal that
// the saver's parent left ignored stays ignored, and the others still end it.
TEST_F(Saver, AnEndingSignalThatItsParentIgnoresStaysIgnored) {
    struct Case {
        const char* ignored;  // as the shell's trap names it
        int ignored_number;
        int ending_number;
    };
    const Case cases[] = {
        {"INT", SIGINT, SIGTERM}, {"HUP", SIGHUP, SIGTERM}, {"TERM", SIGTERM, SIGINT}};
    for (const Case& c : cases) {
        const std::string what = std::string("SIG") + c.ignored + " ignored";
        const Window host = create_host(320, 240);
        kill_program(program);
        errors.clear();
        Launch launch;
        launch.wrapper = {"sh", "-c", std::string("trap '' ") + c.ignored + "; exec \"$0\" \"$@\""};
        launch.arguments = {"--window-id", hexadecimal(host)};
        program = start_program_process(launch);
        ASSERT_TRUE(wait_for_picture(host, 1)) << what << ": nothing drawn\n" << error_output();
        kill(program.pid, c.ignored_number);
        pause_for(300);
        EXPECT_TRUE(wait_for_new_frames(display, host, 3, window_timeout))
            << what << ": stopped drawing";
        ASSERT_TRUE(is_running(program)) << what << ": ended\n" << error_output();
        kill(program.pid, c.ending_number);
        int status = -1;
        seconds_to_end(Clock::now(), status);
        ASSERT_NE(status, -1) << what << ": the saver did not end";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.ending_number)
            << what << ": status " << status << "\n"
            << error_output();
        XDestroyWindow(display, host);
        XSync(display, False);
    }
}

// A parent may start it with signals blocked, a mask that exec passes on: the saver lets in those
// that end it, and the alarm that cuts short a clean-up hung on an X server held by another.
TEST_F(Saver, AnEndingSignalThatItsParentLeftBlockedStillEndsIt) {
    struct Case {
        const char* what;
        int blocked;
        int ending_number;
        bool server_held;  // by another client, so that the clean-up hangs until the alarm
    };
    const Case cases[] = {
        {"SIGTERM blocked", SIGTERM, SIGTERM, false},
        {"SIGINT blocked", SIGINT, SIGINT, false},
        {"SIGHUP blocked", SIGHUP, SIGHUP, false},
        {"SIGALRM blocked, the X server held", SIGALRM, SIGTERM, true},
    };
    for (const Case& c : cases) {
        const Window host = create_host(320, 240);
        sigset_t blocked;
        sigset_t before;
        sigemptyset(&blocked);
        sigaddset(&blocked, c.blocked);
        pthread_sigmask(SIG_BLOCK, &blocked, &before);
        run_saver({"--window-id", hexadecimal(host)});
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        ASSERT_TRUE(wait_for_picture(host, 1)) << c.what << ": nothing drawn\n" << error_output();
        Display* other = c.server_held ? XOpenDisplay(DisplayString(display)) : nullptr;
        if (other != nullptr) {
            XGrabServer(other);
            XSync(other, False);
            pause_for(200);
        }
        kill(program.pid, c.ending_number);
        int status = -1;
        const double took = seconds_to_end(Clock::now(), status);
        if (other != nullptr) {
            XUngrabServer(other);
            XCloseDisplay(other);
        }
        ASSERT_NE(status, -1) << c.what << ": the saver did not end";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.ending_number)
            << c.what << ": status " << status << "\n"
            << error_output();
        EXPECT_LE(took, ending_seconds) << c.what << ": ended after " << took << " s";
        XDestroyWindow(display, host);
        XSync(display, False);
    }
}

// The processors that this process may run on, by number.
std::vector<int> usable_processors() {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    std::vector<int> numbers;
    if (sched_getaffinity(0, sizeof mask, &mask) == 0) {
        for (int number = 0; number < CPU_SETSIZE; ++number) {
            if (CPU_ISSET(number, &mask)) {
                numbers.push_back(number);
            }
        }
    }
    return numbers;
}

// Mesa's software rasteriser names its threads llvmpipe-0, llvmpipe-1, ...
int rasteriser_threads(pid_t pid) {
    int count = 0;
    std::error_code error;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream name_file(task.path() / "comm");
        std::string name;
        std::getline(name_file, name);
        count += name.rfind("llvmpipe-", 0) == 0;
    }
    return count;
}

// The rasteriser starts as many threads as LP_NUM_THREADS says: the saver asks for no more than
// the processors that it may use (its affinity, as taskset or a container's cpuset sets it), four
// at most, and a setting of the user's stands.
TEST_F(Saver, ItsRasteriserThreadsFollowTheProcessorsThatItMayUse) {
    const std::vector<int> usable = usable_processors();
    if (usable.size() < 2) {
        GTEST_SKIP() << "needs two processors to run on";
    }
    struct Case {
        const char* what;
        std::size_t processors;
        const char* setting;  // of the user's
        int threads;
    };
    const Case cases[] = {
        {"on 2 processors", 2, nullptr, 2},
        {"on 1 processor", 1, nullptr, 1},
        {"on every usable processor", usable.size(), nullptr,
         static_cast<int>(std::min<std::size_t>(usable.size(), 4))},
        {"on 2 processors with LP_NUM_THREADS=3", 2, "LP_NUM_THREADS=3", 3},
    };
    for (const Case& c : cases) {
        std::string list;
        for (std::size_t i = 0; i < c.processors; ++i) {
            list += (i == 0 ? "" : ",") + std::to_string(usable[i]);
        }
        const Window host = create_host(320, 240);
        kill_program(program);
        errors.clear();
        Launch launch;
        // Whatever the environment of the tests says, only the case's setting.
        launch.wrapper = {"env", "-u", "LP_NUM_THREADS"};
        if (c.setting != nullptr) {
            launch.wrapper.push_back(c.setting);
        }
        launch.wrapper.insert(launch.wrapper.end(), {"taskset", "-c", list});
        launch.arguments = {"--window-id", hexadecimal(host)};
        program = start_program_process(launch);
        ASSERT_TRUE(wait_for_picture(host, 1)) << c.what << ": nothing drawn\n" << error_output();
        EXPECT_EQ(rasteriser_threads(program.pid), c.threads) << c.what;
        XDestroyWindow(display, host);
        XSync(display, False);
        expect_clean_end_within(ending_seconds, Clock::now(), c.what);
    }
}

// A host may destroy its window at any moment, also after the saver's last look at its events and
// before its frame: with each empty look made slower, about half of these ends land in that gap,
// where the GL must never draw on the window that has gone (the preload reports any swap on a
// window already gone), and the frame's copy onto it must be taken for the ending it is.
TEST_F(Saver, AWindowDestroyedJustBeforeAFrameEndsItCleanly) {
    for (int end = 0; end < 30; ++end) {
        const std::string what = "end " + std::to_string(end);
        const Window host = create_host(320, 240);
        run_saver({"--window-id", hexadecimal(host)},
                  {preloading(TAMSEL_SAVER_FAULTS), "TAMSEL_FAULT_SLOW_EVENT_CHECK_MS=8",
                   "TAMSEL_FAULT_WATCH_SWAPS=1"});
        ASSERT_TRUE(wait_for_picture(host, 1)) << what << ": nothing drawn\n" << error_output();
        // At a different point of the frame's slot each time.
        pause_for(100 + end * 7 % 17);
        XDestroyWindow(display, host);
        XSync(display, False);
        expect_clean_end_within(ending_seconds, Clock::now(), what);
        if (HasFatalFailure()) {
            return;
        }
    }
}

// A saver stopped at any moment (Ctrl-Z, SIGSTOP, a debugger, a cgroup freezer) leaves the X
// server to its other clients: none of them waits for it to be continued.
TEST_F(Saver, AStoppedSaverNeverHoldsUpTheXServer) {
    const Window host = create_host(640, 480);
    run_saver({"--window-id", hexadecimal(host)});
    ASSERT_TRUE(wait_for_picture(host, 1)) << "nothing drawn\n" << error_output();
    Display* other = XOpenDisplay(DisplayString(display));
    ASSERT_NE(other, nullptr);
    for (int stop = 0; stop < 40; ++stop) {
        const std::string what = "stop " + std::to_string(stop);
        // At a different point of the frame's slot each time.
        pause_for(stop * 7 % 17);
        kill(program.pid, SIGSTOP);
        int status = 0;
        ASSERT_EQ(waitpid(program.pid, &status, WUNTRACED), program.pid) << what;
        ASSERT_TRUE(WIFSTOPPED(status)) << what << ": status " << status;
        // Another client's round trip; should it hang, the saver is continued, which lets it end.
        std::atomic<bool> answered{false};
        std::atomic<bool> continued{false};
        std::thread guard([&] {
            const Clock::time_point give_up = Clock::now() + std::chrono::seconds(5);
            while (!answered && Clock::now() < give_up) {
                pause_for(10);
            }
            if (!answered) {
                continued = true;
                kill(program.pid, SIGCONT);
            }
        });
        XSync(other, False);
        answered = true;
        guard.join();
        kill(program.pid, SIGCONT);
        ASSERT_FALSE(continued) << what << ": the X server waited for the stopped saver";
        EXPECT_TRUE(wait_for_new_frames(display, host, 1, window_timeout))
            << what << ": stopped drawing";
    }
    XCloseDisplay(other);
    ASSERT_TRUE(is_running(program)) << error_output();
    XDestroyWindow(display, host);
    XSync(display, False);
    expect_clean_end_within(ending_seconds, Clock::now(), "window destroyed");
}

// An X server that stops answering after the start (here another client holds it) keeps the
// saver from closing its display; an ending signal ends it all the same, by that signal.
TEST_F(Saver, AnEndingSignalEndsItWhileTheXServerIsHeldByAnother) {
    const Window host = create_host(320, 240);
    run_saver({"--window-id", hexadecimal(host)});
    ASSERT_TRUE(wait_for_picture(host, 1)) << "nothing drawn\n" << error_output();
    Display* other = XOpenDisplay(DisplayString(display));
    ASSERT_NE(other, nullptr);
    XGrabServer(other);
    XSync(other, False);
    pause_for(200);
    const Clock::time_point sent = Clock::now();
    kill(program.pid, SIGTERM);
    int status = -1;
    const double took = seconds_to_end(sent, status);
    XUngrabServer(other);
    XCloseDisplay(other);
    ASSERT_NE(status, -1) << "the saver did not end";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status << "\n"
                                                                    << error_output();
    EXPECT_LE(took, ending_seconds) << "ended after " << took << " s";
    XDestroyWindow(display, host);
}

// The seed draws the camera's path from the second cycle on: its distance and elevation decide
// how large and how flat the rings show. The spin and small differences in timing move a frame's
// pixels, but hardly where the rings are on the slow path (3000 frames from end to end).
TEST_F(Saver, ASeedGivesTheSamePathsOnEveryRunAndAnotherSeedOthers) {
    struct Run {
        const char* seed;
        LitBox seen;
    };
    Run runs[] = {{"2", {}}, {"2", {}}, {"3", {}}};
    for (Run& run : runs) {
        const Window host = create_host(320, 240);
        run_saver({"--window-id", hexadecimal(host), "--seed", run.seed});
        ASSERT_TRUE(wait_for_picture(host, 1)) << "nothing drawn\n" << error_output();
        // In the middle of the second cycle's Hold: 5 to 6 s after the start, the rings at full
        // size and the core not yet launched.
        pause_for(5300);
        run.seen = lit_box(window_image(display, host));
        ASSERT_TRUE(is_running(program)) << error_output();
        XDestroyWindow(display, host);
        XSync(display, False);
        expect_clean_end_within(ending_seconds, Clock::now(), "window destroyed");
    }
    const auto apart = [](const LitBox& a, const LitBox& b) {
        return std::max({std::abs(a.left - b.left), std::abs(a.top - b.top),
                         std::abs(a.right - b.right), std::abs(a.bottom - b.bottom)});
    };
    const auto describe = [](const LitBox& box) {
        return std::to_string(box.left) + "," + std::to_string(box.top) + " to " +
               std::to_string(box.right) + "," + std::to_string(box.bottom);
    };
    EXPECT_LE(apart(runs[0].seen, runs[1].seen), 3)
        << "seed 2: " << describe(runs[0].seen) << ", then " << describe(runs[1].seen);
    EXPECT_GE(apart(runs[0].seen, runs[2].seen), 20)
        << "seed 2: " << describe(runs[0].seen) << ", seed 3: " << describe(runs[2].seen);
}

// A host ends its display mode by a signal and may take the window back at once: the saver lets go
// of its context, its window and its display before it ends by that signal, on every kind of
// window (the preload reports each step as it is done, and the alarm that bounds the clean-up).
// SIGALRM, the clean-up's timer, sent from outside before any ending signal, is one as well.
TEST_F(Saver, EndsByTheSignalOnlyAfterItsWindowAndDisplayAreClosed) {
    struct Case {
        const char* what;
        bool own;  // a window of its own, which the saver destroys; else the host's
        const char* fps;
        int signal_number;
    };
    const Case cases[] = {
        {"a window of its own", true, "60", SIGTERM},
        {"a host's window", false, "60", SIGTERM},
        {"a host's window, asleep between frames", false, "1", SIGTERM},
        {"a stray SIGALRM, a window of its own", true, "60", SIGALRM},
        {"a stray SIGALRM, a host's window, asleep", false, "1", SIGALRM},
    };
    for (const Case& c : cases) {
        const Window host = c.own ? None : create_host(320, 240);
        Launch launch;
        launch.arguments = {"--fps", c.fps};
        if (!c.own) {
            launch.arguments.push_back("--window-id");
            launch.arguments.push_back(hexadecimal(host));
        }
        launch.environment = {preloading(TAMSEL_SAVER_FAULTS), "TAMSEL_FAULT_WATCH_CLEAN_UP=1",
                              "TAMSEL_FAULT_WATCH_ALARM=1"};
        kill_program(program);
        errors.clear();
        program = start_program_process(launch);
        const Window drawn_on = c.own ? wait_for_window(display, "Tamsel", window_timeout) : host;
        ASSERT_NE(drawn_on, None) << c.what << ": no window\n" << error_output();
        ASSERT_TRUE(wait_for_picture(drawn_on, 1)) << c.what << ": nothing drawn\n"
                                                   << error_output();
        kill(program.pid, c.signal_number);
        int status = -1;
        seconds_to_end(Clock::now(), status);
        ASSERT_NE(status, -1) << c.what << ": the saver did not end";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal_number)
            << c.what << ": status " << status;
        const std::string expected =
            "alarm set\ndestroyed context 0x0\n" +
            (c.own ? "destroyed window " + hexadecimal(drawn_on) + "\n" : std::string()) +
            "closed display 0x0\n";
        EXPECT_EQ(error_output(), expected) << c.what;
        if (!c.own) {
            XDestroyWindow(display, host);
        }
    }
}

TEST_F(Saver, DrawsOnTheRootWindowWithRoot) {
    const Window root = DefaultRootWindow(display);
    run_saver({"-root", "--seed", "7"});
    ASSERT_TRUE(wait_for_picture(root)) << "nothing drawn\n" << error_output();
    EXPECT_TRUE(wait_for_new_frames(display, root, 3, window_timeout)) << "not animated";
    const LitBox box = lit_box(window_image(display, root));
    const WindowImage screen = window_image(display, root);
    EXPECT_NEAR(box.centre_x(), screen.width / 2.0, 40.0) << "the rings are not at the centre";
    EXPECT_NEAR(box.centre_y(), screen.height / 2.0, 40.0) << "the rings are not at the centre";
    kill(program.pid, SIGTERM);
    int status = -1;
    seconds_to_end(Clock::now(), status);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
    EXPECT_EQ(error_output(), "");
    XClearWindow(display, root);
    XSync(display, False);
}

TEST_F(Saver, AWindowOfItsOwnEndsOnAnyKeyAndOnTheCloseButton) {
    const unsigned long keys[] = {XK_a, XK_Escape, XK_Left, XK_F1, XK_Shift_L};
    for (const unsigned long key : keys) {
        const std::string what = std::string("key ") + XKeysymToString(key);
        const Window window = start();
        ASSERT_NE(window, None) << what << ": no window titled Tamsel\n" << error_output();
        XWindowAttributes attributes;
        ASSERT_NE(XGetWindowAttributes(display, window, &attributes), 0);
        EXPECT_EQ(attributes.width, 640);
        EXPECT_EQ(attributes.height, 480);
        // Tied to the saver's desktop entry (StartupWMClass=tamsel-saver) by its class.
        EXPECT_EQ(window_class_of(display, window), "tamsel-saver/Tamsel");
        EXPECT_EQ(utf8_window_name(display, window), "Tamsel");
        EXPECT_TRUE(wait_for_new_frames(display, window, 3, window_timeout)) << what;
        press_key(display, key);
        expect_clean_end_within(ending_seconds, Clock::now(), what);
    }

    // The window manager's close button sends its message to the window.
    const Window window = start();
    ASSERT_NE(window, None);
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = window;
    close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &close);
    XSync(display, False);
    expect_clean_end_within(ending_seconds, Clock::now(), "close button");
}

// Some window managers read WM_CLASS only as a window is mapped: a window of its own is named
// before it is first mapped (the X server's record of the requests shows what such a manager saw).
TEST_F(Saver, AWindowOfItsOwnIsNamedBeforeItIsMapped) {
    const std::vector<std::string> command_lines[] = {{}, {"--fullscreen"}};
    for (const auto& arguments : command_lines) {
        const std::string what = arguments.empty() ? "640 x 480" : arguments[0];
        MapWatch watch;
        ASSERT_TRUE(start_map_watch(display, watch)) << "the X server has no RECORD extension";
        const Window window = start(arguments);
        ASSERT_NE(window, None) << what << ": no window titled Tamsel\n" << error_output();
        EXPECT_EQ(class_when_mapped(watch, window), "tamsel-saver/Tamsel") << what;
        stop_map_watch(watch);
        press_key(display, XK_space);
        expect_clean_end_within(ending_seconds, Clock::now(), what);
    }
}

// Any key ends a window of its own, also after the keyboard's layout has changed while it runs.
TEST_F(Saver, AWindowOfItsOwnEndsOnAKeyAfterTheKeyboardLayoutChanges) {
    for (const LayoutChange& change : layout_changes) {
        const Window window = start();
        ASSERT_NE(window, None) << change.what << "\n" << error_output();
        EXPECT_TRUE(wait_for_new_frames(display, window, 2, window_timeout)) << change.what;
        std::string error;
        const bool pressed = press_after_layout_change(display, change, error);
        if (pressed) {
            expect_clean_end_within(ending_seconds, Clock::now(), change.what);
        }
        restore_keyboard_layout(display);
        ASSERT_TRUE(pressed) << change.what << ": " << error;
    }
}

TEST_F(Saver, FullscreenOpensAWindowTheSizeOfTheScreen) {
    Launch launch;
    launch.arguments = {"--fullscreen"};
    const Window window = start(launch);
    ASSERT_NE(window, None) << error_output();
    XWindowAttributes attributes;
    ASSERT_NE(XGetWindowAttributes(display, window, &attributes), 0);
    EXPECT_EQ(attributes.width, WidthOfScreen(attributes.screen));
    EXPECT_EQ(attributes.height, HeightOfScreen(attributes.screen));
    EXPECT_TRUE(wait_for_new_frames(display, window, 3, window_timeout));
    press_key(display, XK_space);
    expect_clean_end_within(ending_seconds, Clock::now(), "Space");
}

}  // namespace
