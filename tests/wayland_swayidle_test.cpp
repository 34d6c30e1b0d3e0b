// The cover as swayidle starts it, by the recipes that the README and docs/saver.md give, under
// headless sway with swayidle run as the compositor's user, as a session runs it: input that
// reaches the compositor but not the cover (a key binding of sway's) must neither stack a second
// cover over the first nor bring the cover back the moment a key ends it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/private_wayland_compositor.h"

namespace {

using Clock = std::chrono::steady_clock;

// The wrapper's log: "start TIME" as swayidle runs it, "end STATUS TIME" as the saver ends.
struct CoverRuns {
    std::vector<double> starts;
    std::vector<int> statuses;
    std::vector<double> ends;
};

CoverRuns read_runs(const std::string& path) {
    CoverRuns runs;
    std::istringstream lines(file_bytes(path));
    std::string word;
    while (lines >> word) {
        if (word == "start") {
            double time = 0;
            lines >> time;
            runs.starts.push_back(time);
        } else if (word == "end") {
            int status = -1;
            double time = 0;
            lines >> status >> time;
            runs.statuses.push_back(status);
            runs.ends.push_back(time);
        }
    }
    return runs;
}

bool wait_for_runs(const std::string& path, std::size_t starts, std::size_t ends,
                   double timeout_seconds) {
    const Clock::time_point start = Clock::now();
    while (std::chrono::duration<double>(Clock::now() - start).count() < timeout_seconds) {
        const CoverRuns runs = read_runs(path);
        if (runs.starts.size() >= starts && runs.ends.size() >= ends) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

bool the_scene_over_the_window(const RgbImage& image, const void* context) {
    const auto colour = *static_cast<const std::uint32_t*>(context);
    const auto pixels = static_cast<long>(image.pixels.size() / 3);
    return pixels > 0 && pixels_of_colour(image, colour) == 0 &&
           pixels_of_colour(image, 0x000000) > pixels / 2;
}

bool only_the_window(const RgbImage& image, const void* context) {
    const auto colour = *static_cast<const std::uint32_t*>(context);
    return !image.pixels.empty() &&
           pixels_of_colour(image, colour) == static_cast<long>(image.pixels.size() / 3);
}

constexpr int idle_seconds = 3;

class Swayidle : public ::testing::Test {
  protected:
    void TearDown() override {
        if (swayidle.pid > 0) {
            kill(swayidle.pid, SIGTERM);
            wait_for_tool(swayidle, 10);
        }
        stop_solid_window(window);
        // The covers that swayidle started are the compositor's user's and end with it.
        stop_private_compositor(compositor, SIGTERM);
    }

    PrivateCompositor compositor;
    StartedTool swayidle;
    StartedTool window;
    std::string error;
};

// As the README gives it, and with -w (which a locker's before-sleep needs) the cover started in
// the background, as docs/saver.md gives it: swayidle is never blocked while the cover runs.
TEST_F(Swayidle, TheRecipesNeitherStackCoversNorBringOneBackAfterTheKeyThatEndsIt) {
    const struct {
        const char* what;
        std::vector<std::string> options;
        const char* after_command;
    } recipes[] = {{"without -w", {}, ""}, {"with -w, in the background", {"-w"}, " &"}};
    for (const auto& recipe : recipes) {
        SCOPED_TRACE(recipe.what);
        CompositorOptions options;
        options.config_lines = {"bindsym F9 nop"};
        ASSERT_TRUE(start_private_compositor(options, compositor, error)) << error;
        const std::string scratch = scratch_folder("swayidle_recipes");
        const std::uint32_t green = 0x30a050;
        window = start_solid_window(compositor, "30a050", "HEADLESS-1", scratch);
        ASSERT_GT(window.pid, 0);

        // The saver and a wrapper that logs its runs, where the compositor's user reaches them.
        const std::string saver = compositor.folder + "/tamsel-saver";
        const std::string wrapper = compositor.folder + "/cover.sh";
        const std::string log = compositor.folder + "/covers.log";
        const std::string errors = compositor.folder + "/covers.errors";
        std::filesystem::copy_file(TAMSEL_SAVER, saver);
        std::ofstream(wrapper) << "#!/bin/sh\n"
                               << "echo \"start $(date +%s.%N)\" >>" << log << "\n"
                               << saver << " --cover 2>>" << errors << "\n"
                               << "echo \"end $? $(date +%s.%N)\" >>" << log << "\n";
        ASSERT_EQ(chmod(wrapper.c_str(), 0755), 0);
        ASSERT_EQ(chmod(saver.c_str(), 0755), 0);
        struct stat folder = {};
        ASSERT_EQ(stat(compositor.folder.c_str(), &folder), 0);
        for (const std::string& path : {log, errors}) {
            std::ofstream(path).flush();
            ASSERT_EQ(chown(path.c_str(), folder.st_uid, folder.st_gid), 0);
        }

        std::vector<std::string> command = {"setpriv",     "--reuid", "nobody",
                                            "--regid",     "nogroup", "--clear-groups",
                                            "--pdeathsig", "SIGKILL", "swayidle"};
        if (geteuid() != 0) {
            command = {"swayidle"};
        }
        command.insert(command.end(), recipe.options.begin(), recipe.options.end());
        command.insert(command.end(),
                       {"timeout", std::to_string(idle_seconds), wrapper + recipe.after_command});
        swayidle = start_tool(under_compositor(compositor, command), scratch);
        ASSERT_GT(swayidle.pid, 0);

        ASSERT_TRUE(wait_for_runs(log, 1, 0, 30)) << file_bytes(swayidle.errors_path);
        RgbImage shot;
        ASSERT_TRUE(wait_for_screenshot(compositor, "HEADLESS-1", the_scene_over_the_window, &green,
                                        20, shot, error))
            << error << ": " << file_bytes(errors);

        // A key that sway keeps for a binding of its own: the cover sees nothing, the session is
        // not idle for a while, and at the next timeout a second cover starts and leaves at once.
        ASSERT_TRUE(press_named_key(compositor, "F9"));
        EXPECT_TRUE(wait_for_runs(log, 2, 1, 30)) << file_bytes(log);
        CoverRuns runs = read_runs(log);
        ASSERT_EQ(runs.ends.size(), 1u) << file_bytes(log);
        EXPECT_EQ(runs.statuses[0], 0);

        // One key ends the cover that runs, and the screen shows the window until the session is
        // idle again.
        ASSERT_TRUE(type_characters(compositor, "a"));
        ASSERT_TRUE(wait_for_runs(log, 2, 2, 30)) << file_bytes(log);
        EXPECT_TRUE(
            wait_for_screenshot(compositor, "HEADLESS-1", only_the_window, &green, 20, shot, error))
            << error;
        std::this_thread::sleep_for(std::chrono::seconds(2));
        runs = read_runs(log);
        const double ended = runs.ends.back();
        for (std::size_t index = 2; index < runs.starts.size(); ++index) {
            EXPECT_GE(runs.starts[index] - ended, 1.0)
                << "a cover came back " << runs.starts[index] - ended << " s after the key";
        }
        for (const int status : runs.statuses) {
            EXPECT_EQ(status, 0) << file_bytes(log);
        }
        EXPECT_EQ(file_bytes(errors), "");

        kill(swayidle.pid, SIGTERM);
        wait_for_tool(swayidle, 10);
        stop_solid_window(window);
        stop_private_compositor(compositor, SIGTERM);
    }
}

}  // namespace
