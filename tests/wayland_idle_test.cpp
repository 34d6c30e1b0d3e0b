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

}  // namespace
