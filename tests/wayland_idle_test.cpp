// tamsel-saver --idle under headless sway (org_kde_kwin_idle, the layer shell): the cover comes
// once the seat has had no input for the time given and not before, goes on the first input,
// and comes back; a window that inhibits idle keeps it away; outputs that come and go are
// followed; the signals, a compositor that goes and one with no idle source end it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "tests/private_wayland_compositor.h"

namespace {

constexpr std::uint32_t red = 0xc03020;

bool still_running(StartedTool& tool) {
    return tool.pid > 0 && waitpid(tool.pid, nullptr, WNOHANG) == 0;
}

class WaylandIdle : public ::testing::Test {
  protected:
    void TearDown() override {
        if (still_running(saver)) {
            kill(saver.pid, SIGKILL);
            wait_for_tool(saver, 10);
        }
        stop_solid_window(window);
        stop_private_compositor(compositor, SIGTERM);
    }

    // A compositor with a red window filling its first output, which has the keyboard.
    void start_desktop(const CompositorOptions& options, const std::string& name) {
        ASSERT_TRUE(start_private_compositor(options, compositor, error)) << error;
        first_output = list_outputs(compositor).at(0).name;
        window = start_solid_window(compositor, "c03020", first_output, scratch_folder(name));
        ASSERT_GT(window.pid, 0);
    }

    void start_saver(const std::vector<std::string>& options, const std::string& name) {
        std::vector<std::string> command = {TAMSEL_SAVER};
        command.insert(command.end(), options.begin(), options.end());
        saver = start_tool(under_compositor(compositor, command), scratch_folder(name));
        ASSERT_GT(saver.pid, 0);
    }

    bool covered(const std::string& output, double seconds) {
        RgbImage shot;
        return wait_for_screenshot(compositor, output, shows_the_scene_without, &red, seconds, shot,
                                   error);
    }

    bool uncovered(const std::string& output, double seconds) {
        RgbImage shot;
        return wait_for_screenshot(compositor, output, shows_only_colour, &red, seconds, shot,
                                   error);
    }

    // Screenshots for `seconds`, each of which must show the window alone.
    bool stays_uncovered(double seconds, void (*between)(const PrivateCompositor&)) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (between != nullptr) {
                between(compositor);
            }
            // sway shows the pointer's cursor for a moment after it moves.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            RgbImage shot;
            if (!take_screenshot(compositor, first_output, shot, error)) {
                return false;
            }
            if (!shows_only_colour(shot, &red)) {
                error = "covered: " + std::to_string(pixels_of_colour(shot, red)) + " of " +
                        std::to_string(shot.pixels.size() / 3) + " pixels of the window showed";
                return false;
            }
        }
        return true;
    }

    PrivateCompositor compositor;
    std::string first_output;
    StartedTool saver;
    StartedTool window;
    std::string error;
};

void nudge_pointer(const PrivateCompositor& compositor) {
    move_pointer(compositor, 3, 2);
}

// One session of rounds: kept away by motion, then idle, ended by motion, idle again, ended by a
// key that the window below never sees, and idle once more.
TEST_F(WaylandIdle, TheCoverComesAfterTheIdleTimeGoesOnInputAndComesBack) {
    start_desktop({}, "idle_rounds_window");
    start_saver({"--idle", "3", "--fps", "30", "--seed", "7"}, "idle_rounds");
    // Input more often than the idle time keeps it away, for well over that time.
    EXPECT_TRUE(stays_uncovered(7, nudge_pointer)) << error;
    EXPECT_TRUE(still_running(saver)) << file_bytes(saver.errors_path);

    EXPECT_TRUE(covered(first_output, 30)) << error << file_bytes(saver.errors_path);
    ASSERT_TRUE(move_pointer(compositor, 9, 4));
    EXPECT_TRUE(uncovered(first_output, 20)) << error;
    EXPECT_TRUE(still_running(saver));

    EXPECT_TRUE(covered(first_output, 30)) << error;
    ASSERT_TRUE(type_characters(compositor, "a"));
    EXPECT_TRUE(uncovered(first_output, 20)) << error;
    // The window has the keyboard again, and only the key after the cover reached it.
    ASSERT_TRUE(type_characters(compositor, "b"));
    EXPECT_TRUE(wait_for_output(window, "key b\n", 20));
    EXPECT_EQ(file_bytes(window.output_path).find("key a"), std::string::npos)
        << file_bytes(window.output_path);

    EXPECT_TRUE(covered(first_output, 30)) << error;
    EXPECT_TRUE(still_running(saver));
    EXPECT_EQ(file_bytes(saver.errors_path), "");
}

// A window that inhibits idle while it shows (as a video player does) keeps the cover away; once
// it stops, the cover comes.
TEST_F(WaylandIdle, AWindowThatInhibitsIdleKeepsTheCoverAway) {
    start_desktop({}, "idle_inhibited_window");
    std::string reply;
    ASSERT_TRUE(swaymsg(compositor, {"[app_id=tamsel-test-window]", "inhibit_idle", "open"}, reply))
        << reply;
    start_saver({"--idle", "1"}, "idle_inhibited");
    EXPECT_TRUE(stays_uncovered(6, nullptr)) << error;
    EXPECT_TRUE(still_running(saver)) << file_bytes(saver.errors_path);
    ASSERT_TRUE(swaymsg(compositor, {"[app_id=tamsel-test-window]", "inhibit_idle", "none"}, reply))
        << reply;
    // sway looks at its inhibitors again at the next input.
    ASSERT_TRUE(move_pointer(compositor, 2, 2));
    EXPECT_TRUE(covered(first_output, 30)) << error << file_bytes(saver.errors_path);
}

// Outputs plugged in while it waits are covered with the rest; one unplugged while it covers
// takes its surface away and leaves the others covered.
TEST_F(WaylandIdle, OutputsThatComeAndGoAreFollowed) {
    CompositorOptions options;
    options.removable_outputs = true;
    start_desktop(options, "idle_outputs_window");
    start_saver({"--idle", "2"}, "idle_outputs");
    std::string added;
    ASSERT_TRUE(add_output(compositor, 800, 600, added, error)) << error;
    StartedTool second = start_solid_window(compositor, "c03020", added, scratch_folder("idle_2"));
    EXPECT_TRUE(covered(first_output, 30)) << error << file_bytes(saver.errors_path);
    EXPECT_TRUE(covered(added, 30)) << error;
    ASSERT_TRUE(remove_output(compositor, added, error)) << error;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(still_running(saver)) << file_bytes(saver.errors_path);
    EXPECT_TRUE(covered(first_output, 20)) << error;
    stop_solid_window(second);
}

// Each signal, while it waits and while it covers: it lets go of everything and ends by it.
TEST_F(WaylandIdle, EndingSignalsEndItWhetherWaitingOrCovering) {
    const struct {
        int signal_number;
        bool covering;
    } cases[] = {{SIGTERM, false}, {SIGINT, true}, {SIGHUP, false}, {SIGTERM, true}};
    for (const auto& ending : cases) {
        SCOPED_TRACE(std::string(strsignal(ending.signal_number)) +
                     (ending.covering ? " covering" : " waiting"));
        start_desktop({}, "idle_signals_window");
        start_saver({"--idle", ending.covering ? "1" : "600"}, "idle_signals");
        if (ending.covering) {
            ASSERT_TRUE(covered(first_output, 30)) << error << file_bytes(saver.errors_path);
        } else {
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        kill(saver.pid, ending.signal_number);
        const ToolRun run = wait_for_tool(saver, 20);
        EXPECT_EQ(run.status, -1);
        EXPECT_EQ(run.signal, ending.signal_number);
        EXPECT_EQ(run.errors, "");
        EXPECT_TRUE(uncovered(first_output, 20)) << error;
        stop_solid_window(window);
        stop_private_compositor(compositor, SIGTERM);
    }
}

TEST_F(WaylandIdle, ACompositorThatGoesAwayEndsItWithStatusOne) {
    for (const bool covering : {false, true}) {
        SCOPED_TRACE(covering ? "covering" : "waiting");
        start_desktop({}, "idle_gone_window");
        start_saver({"--idle", covering ? "1" : "600"}, "idle_gone");
        if (covering) {
            ASSERT_TRUE(covered(first_output, 30)) << error << file_bytes(saver.errors_path);
        } else {
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        stop_private_compositor(compositor, SIGKILL);
        const ToolRun run = wait_for_tool(saver, 20);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.errors, "tamsel-saver: lost the connection to the Wayland compositor\n");
        stop_solid_window(window);
    }
}

// weston has neither idle protocol, and no GNOME idle monitor answers: it says so and ends.
TEST_F(WaylandIdle, WithoutAnIdleSourceItSaysWhatIsMissing) {
    CompositorOptions options;
    options.kind = CompositorKind::Weston;
    ASSERT_TRUE(start_private_compositor(options, compositor, error)) << error;
    const ToolRun run = run_tool(under_compositor(compositor, {TAMSEL_SAVER, "--idle", "60"}),
                                 scratch_folder("idle_weston"));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors,
              "tamsel-saver: --idle cannot tell when the session is idle: the Wayland compositor "
              "offers no idle notification (ext_idle_notifier_v1 or org_kde_kwin_idle), and no "
              "GNOME idle monitor (org.gnome.Mutter.IdleMonitor) answers on the session bus\n");
}

#if TAMSEL_GNOME_TESTS
// Under GNOME (headless mutter, two monitors): no layer shell and no idle protocol, so the
// saver asks mutter's idle monitor on the session bus and covers each monitor with a full-screen
// window. There are no screenshots; libwayland's log of the saver's requests and events shows
// the windows and the sizes that mutter gives them.
// The lines of the log that hold both parts.
int lines_with(const std::string& log, const std::string& first, const std::string& second) {
    int count = 0;
    std::size_t start = 0;
    for (std::size_t end = log.find('\n'); end != std::string::npos;
         start = end + 1, end = log.find('\n', start)) {
        const std::string line = log.substr(start, end - start);
        count += line.find(first) != std::string::npos && line.find(second) != std::string::npos;
    }
    return count;
}

// The full-screen windows that the saver asked for, and those it let go of, so far.
int windows_asked_for(const StartedTool& saver) {
    return lines_with(file_bytes(saver.errors_path), "-> xdg_toplevel@", ".set_fullscreen(");
}
int windows_gone(const StartedTool& saver) {
    return lines_with(file_bytes(saver.errors_path), "-> xdg_toplevel@", ".destroy()");
}

// Repeats `give` every half second until `done`; false after the time.
bool until(const std::function<bool()>& done, const std::function<void()>& give, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) {
            return true;
        }
        if (give) {
            give();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return done();
}

TEST_F(WaylandIdle, UnderGnomeAFullScreenWindowCoversEachMonitorUntilInput) {
    CompositorOptions options;
    options.kind = CompositorKind::Mutter;
    options.more_outputs = {{800, 600}};
    ASSERT_TRUE(start_private_compositor(options, compositor, error)) << error;
    ASSERT_TRUE(start_remote_input(compositor, error)) << error;
    window = start_solid_window(compositor, "c03020", "", scratch_folder("idle_gnome_window"));
    ASSERT_GT(window.pid, 0);
    // The window has the keyboard (KEY_B): a key that reached it later would show.
    ASSERT_TRUE(
        until([this] { return file_bytes(window.output_path).find("key b") != std::string::npos; },
              [this] { press_key_code(compositor, 48); }, 20));
    saver = start_tool(under_compositor(compositor, {"env", "WAYLAND_DEBUG=client", TAMSEL_SAVER,
                                                     "--idle", "3", "--fps", "5"}),
                       scratch_folder("idle_gnome"));
    ASSERT_GT(saver.pid, 0);
    const auto log = [this] { return file_bytes(saver.errors_path); };
    const auto moved = [this] { move_pointer(compositor, 4, 3); };
    const auto asked = [this](int count) {
        return [this, count] { return windows_asked_for(saver) >= count; };
    };
    const auto gone = [this](int count) {
        return [this, count] { return windows_gone(saver) >= count; };
    };

    // Input more often than the idle time keeps it away.
    EXPECT_FALSE(until(asked(1), moved, 7)) << "covered while in use";
    ASSERT_TRUE(until(asked(2), nullptr, 30)) << log();
    // A window on each monitor, of its size, with the pointer hidden over it: mutter sends the
    // pointer in as the window maps under it (a motion would end it first).
    const auto logged = [&log](const char* part) {
        return [&log, part] { return log().find(part) != std::string::npos; };
    };
    EXPECT_TRUE(until(logged(".configure(640, 480, "), nullptr, 20));
    EXPECT_TRUE(until(logged(".configure(800, 600, "), nullptr, 20));
    EXPECT_TRUE(until(logged(".set_cursor("), nullptr, 20));
    const std::string from_request = log().substr(log().find(".set_cursor("));
    const std::string request = from_request.substr(0, from_request.find('\n'));
    EXPECT_NE(request.find(", nil, 0, 0)"), std::string::npos) << request;
    // Motion ends it; after the next idle time it is back, and a key (KEY_A) ends it, which the
    // window below never sees.
    ASSERT_TRUE(until(gone(2), moved, 20)) << log();
    const int keyboard_entries = lines_with(log(), "wl_keyboard@", ".enter(");
    ASSERT_TRUE(until(asked(4), nullptr, 30)) << log();
    EXPECT_EQ(windows_gone(saver), 2);
    // mutter gives the keyboard to the new cover (a key before that is the window's, rightly).
    ASSERT_TRUE(
        until([&] { return lines_with(log(), "wl_keyboard@", ".enter(") > keyboard_entries; },
              nullptr, 30))
        << log();
    // One key: a second one, after the cover went, would be the window's.
    ASSERT_TRUE(press_key_code(compositor, 30));
    ASSERT_TRUE(until(gone(4), nullptr, 20)) << log();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(file_bytes(window.output_path).find("key a"), std::string::npos)
        << file_bytes(window.output_path);
    // And back once more.
    ASSERT_TRUE(until(asked(6), nullptr, 30)) << log();
    EXPECT_TRUE(still_running(saver));
    kill(saver.pid, SIGTERM);
    const ToolRun run = wait_for_tool(saver, 20);
    EXPECT_EQ(run.signal, SIGTERM);
}

// GNOME's applications inhibit idle through the session manager, whose InhibitedActions mutter's
// idle monitor follows: while it lists idle, no cover comes; once it no longer does, one comes.
TEST_F(WaylandIdle, UnderGnomeTheSessionManagersIdleInhibitorKeepsTheCoverAway) {
    CompositorOptions options;
    options.kind = CompositorKind::Mutter;
    ASSERT_TRUE(start_private_compositor(options, compositor, error)) << error;
    ASSERT_TRUE(start_session_manager(compositor, error)) << error;
    ASSERT_TRUE(set_idle_inhibited(compositor, true));
    saver = start_tool(under_compositor(compositor, {"env", "WAYLAND_DEBUG=client", TAMSEL_SAVER,
                                                     "--idle", "1", "--fps", "5"}),
                       scratch_folder("idle_gnome_inhibited"));
    ASSERT_GT(saver.pid, 0);
    const auto asked = [this] { return windows_asked_for(saver) >= 1; };
    EXPECT_FALSE(until(asked, nullptr, 6)) << "covered while idle was inhibited";
    EXPECT_TRUE(still_running(saver)) << file_bytes(saver.errors_path);
    ASSERT_TRUE(set_idle_inhibited(compositor, false));
    EXPECT_TRUE(until(asked, nullptr, 30)) << file_bytes(saver.errors_path);
}

// One screen saver a display: while an --idle watches (waiting, here), a second --idle and a
// --cover (as swayidle would start one) leave at once with status 0, and the first goes on. Under
// mutter, which runs as the test's own user, as a desktop does: the cover's lock lies in the
// runtime folder, which must be the saver's user's (sway runs as nobody under a root test).
TEST_F(WaylandIdle, UnderGnomeASecondSaverOfTheDisplayLeavesWhileOneWatches) {
    CompositorOptions options;
    options.kind = CompositorKind::Mutter;
    ASSERT_TRUE(start_private_compositor(options, compositor, error)) << error;
    start_saver({"--idle", "600"}, "idle_one");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    for (const char* second : {"--idle", "--cover"}) {
        std::vector<std::string> command = {TAMSEL_SAVER, second};
        if (std::string(second) == "--idle") {
            command.push_back("1");
        }
        // Waited for with a bound: one that stayed would never end by itself.
        StartedTool started =
            start_tool(under_compositor(compositor, command), scratch_folder("idle_second"));
        const ToolRun run = wait_for_tool(started, 20);
        EXPECT_EQ(run.status, 0) << second;
        EXPECT_EQ(run.errors, "") << second;
    }
    EXPECT_TRUE(still_running(saver)) << file_bytes(saver.errors_path);
}

#endif  // TAMSEL_GNOME_TESTS

}  // namespace
