// The saver's Wayland host under the tests' own compositor (tests/wayland_scripted_compositor.h),
// which sends what sway cannot be made to: every kind of input that ends the cover, a key held as
// it starts, seats of every version that lose and regain their devices, and outputs of two sizes
// whose pictures it reads back.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "image/png_file.h"
#include "tests/wayland_scripted_compositor.h"

namespace {

class ScriptedWayland : public ::testing::Test {
  protected:
    void TearDown() override { stop(); }

    void start(const ScriptedCompositorOptions& options, const std::vector<std::string>& command,
               const std::string& name) {
        ASSERT_TRUE(start_scripted_compositor(options, compositor, error)) << error;
        saver = start_tool(under_scripted_compositor(compositor, command), scratch_folder(name));
        ASSERT_GT(saver.pid, 0);
    }

    void start_cover(const ScriptedCompositorOptions& options, const std::string& name) {
        start(options, {TAMSEL_SAVER, "--cover"}, name);
        ASSERT_TRUE(serve_until(compositor, covers_every_output, 30))
            << "the cover never showed: " << file_bytes(saver.errors_path);
    }

    void stop() {
        if (tool_still_runs(saver)) {
            kill(saver.pid, SIGKILL);
        }
        if (saver.pid > 0) {
            wait_for_tool(saver, 10);
        }
        stop_scripted_compositor(compositor);
    }

    ScriptedCompositor compositor;
    StartedTool saver;
    std::string error;
};

// Each input, given after the cover has shown for a while, ends it with status 0 and no word.
// The pointer first enters the cover, which is no motion of the user's.
TEST_F(ScriptedWayland, EveryKindOfInputEndsTheCover) {
    const struct {
        const char* what;
        void (*give)(ScriptedCompositor&);
    } inputs[] = {
        {"motion along x only", [](ScriptedCompositor& c) { send_pointer_motion(c, 0, 140, 100); }},
        {"motion along y only", [](ScriptedCompositor& c) { send_pointer_motion(c, 0, 100, 60); }},
        {"the scroll wheel",
         [](ScriptedCompositor& c) { send_pointer_axis(c, WL_POINTER_AXIS_VERTICAL_SCROLL, 10); }},
        {"a sideways scroll",
         [](ScriptedCompositor& c) {
             send_pointer_axis(c, WL_POINTER_AXIS_HORIZONTAL_SCROLL, -5);
         }},
        {"a touch", [](ScriptedCompositor& c) { send_touch_down(c, 0, 320, 240); }},
        {"a key", [](ScriptedCompositor& c) { send_key(c, KEY_SPACE, true); }},
    };
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.what);
        start_cover({}, "scripted_cover_input");
        send_pointer_motion(compositor, 0, 100, 100);
        serve_for(compositor, 0.5);
        ASSERT_TRUE(tool_still_runs(saver)) << "the pointer's entering ended it";
        input.give(compositor);
        const ToolRun run = serve_until_tool_ends(compositor, saver, 20);
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(run.errors, "");
        stop();
    }
}

int layer_surfaces(const ScriptedCompositor& compositor) {
    int count = 0;
    for (const auto& surface : compositor.surfaces) {
        count += surface->layer_surface != nullptr ? 1 : 0;
    }
    return count;
}

// swayidle starts a cover at each timeout, also while one runs: the second leaves at once, with
// status 0 and no word, and never stacks a surface over the first. A cover of another display
// of the same user's runs beside it, and once the first is killed a new one runs again.
TEST_F(ScriptedWayland, OneCoverRunsForEachDisplay) {
    start_cover({}, "scripted_one_cover");
    StartedTool second =
        start_tool(under_scripted_compositor(compositor, {TAMSEL_SAVER, "--cover"}),
                   scratch_folder("scripted_one_cover_second"));
    const ToolRun run = serve_until_tool_ends(compositor, second, 20);
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(layer_surfaces(compositor), 1);
    EXPECT_TRUE(tool_still_runs(saver));

    ScriptedCompositorOptions beside;
    beside.shared_runtime_dir = compositor.runtime_dir;
    ScriptedCompositor other;
    ASSERT_TRUE(start_scripted_compositor(beside, other, error)) << error;
    ASSERT_NE(other.socket, compositor.socket);
    StartedTool other_cover =
        start_tool(under_scripted_compositor(other, {TAMSEL_SAVER, "--cover"}),
                   scratch_folder("scripted_one_cover_other"));
    EXPECT_TRUE(serve_until(other, covers_every_output, 30)) << file_bytes(other_cover.errors_path);
    kill(other_cover.pid, SIGTERM);
    serve_until_tool_ends(other, other_cover, 20);
    stop_scripted_compositor(other);

    kill(saver.pid, SIGKILL);
    wait_for_tool(saver, 10);
    serve_for(compositor, 0.5);
    ASSERT_EQ(layer_surfaces(compositor), 0);
    saver = start_tool(under_scripted_compositor(compositor, {TAMSEL_SAVER, "--cover"}),
                       scratch_folder("scripted_one_cover_again"));
    EXPECT_TRUE(serve_until(compositor, covers_every_output, 30)) << file_bytes(saver.errors_path);
}

// The lock lies in the user's runtime folder, named after the display. Where that place is not
// the user's own, the cover runs without it and touches nothing there: a link is not followed,
// another user's file is left as it is, and a folder that others can enter gets no lock.
TEST_F(ScriptedWayland, ACoverRunsWithoutItsLockWhereThePlaceIsNotTheUsersOwn) {
    const std::string scratch = scratch_folder("scripted_lock_place");
    const std::string target = scratch + "/not-to-be-made";
    const passwd* nobody = getpwnam("nobody");
    const uid_t other_user = nobody != nullptr ? nobody->pw_uid : 65534;
    enum class Left { TheLink, TheirFile, Nothing };
    const struct {
        const char* what;
        void (*plant)(const std::string& lock, const std::string& target, uid_t other_user);
        Left left;
    } places[] = {
        {"a link to another file",
         [](const std::string& lock, const std::string& target, uid_t) {
             ASSERT_EQ(symlink(target.c_str(), lock.c_str()), 0);
         },
         Left::TheLink},
        {"another user's file",
         [](const std::string& lock, const std::string&, uid_t other) {
             std::ofstream(lock) << "theirs";
             ASSERT_EQ(chown(lock.c_str(), other, other), 0);
         },
         Left::TheirFile},
        {"a folder that others can enter",
         [](const std::string& lock, const std::string&, uid_t) {
             ASSERT_EQ(chmod(std::filesystem::path(lock).parent_path().c_str(), 0755), 0);
         },
         Left::Nothing},
    };
    for (const auto& place : places) {
        SCOPED_TRACE(place.what);
        std::filesystem::remove(target);
        ASSERT_TRUE(start_scripted_compositor({}, compositor, error)) << error;
        const std::string lock =
            compositor.runtime_dir + "/tamsel-saver-cover-" + compositor.socket + ".lock";
        place.plant(lock, target, other_user);
        saver = start_tool(under_scripted_compositor(compositor, {TAMSEL_SAVER, "--cover"}),
                           scratch_folder("scripted_lock_place_saver"));
        EXPECT_TRUE(serve_until(compositor, covers_every_output, 30))
            << file_bytes(saver.errors_path);
        EXPECT_FALSE(std::filesystem::exists(target));
        struct stat status = {};
        const bool there = lstat(lock.c_str(), &status) == 0;
        EXPECT_EQ(there, place.left != Left::Nothing);
        if (place.left == Left::TheLink) {
            EXPECT_TRUE(S_ISLNK(status.st_mode));
        } else if (place.left == Left::TheirFile) {
            EXPECT_EQ(status.st_uid, other_user);
            EXPECT_EQ(file_bytes(lock), "theirs");
        }
        stop();
    }
}

// A cover started from a hotkey starts while the key is down: letting it go is no input of the
// user's, and the next press ends it.
TEST_F(ScriptedWayland, AKeyHeldAsTheCoverStartsEndsItOnlyWhenPressedAgain) {
    ScriptedCompositorOptions options;
    options.keys_held = {KEY_LEFTMETA, KEY_L};
    start_cover(options, "scripted_cover_held_key");
    serve_for(compositor, 0.3);
    send_key(compositor, KEY_L, false);
    send_key(compositor, KEY_LEFTMETA, false);
    serve_for(compositor, 1.0);
    ASSERT_TRUE(tool_still_runs(saver)) << "letting go of a key ended it";
    send_key(compositor, KEY_L, true);
    const ToolRun run = serve_until_tool_ends(compositor, saver, 20);
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
}

// The seat's devices go (a keyboard unplugged, a laptop's lid closed on its touchpad) and come
// back: the saver lets go of them as the seat's version allows (a release request only from
// version 3) and takes them anew, and a key still ends it.
TEST_F(ScriptedWayland, SeatsOfEveryVersionLoseAndRegainTheirDevices) {
    for (const std::uint32_t version : {1u, 2u, 3u, 5u, 7u}) {
        SCOPED_TRACE("wl_seat version " + std::to_string(version));
        ScriptedCompositorOptions options;
        options.seat_version = version;
        start_cover(options, "scripted_seat_versions");
        set_seat_capabilities(compositor, 0);
        serve_for(compositor, 0.5);
        ASSERT_TRUE(tool_still_runs(saver)) << file_bytes(saver.errors_path);
        set_seat_capabilities(compositor, WL_SEAT_CAPABILITY_KEYBOARD | WL_SEAT_CAPABILITY_POINTER |
                                              WL_SEAT_CAPABILITY_TOUCH);
        serve_for(compositor, 0.5);
        ASSERT_TRUE(tool_still_runs(saver)) << file_bytes(saver.errors_path);
        send_key(compositor, KEY_A, true);
        const ToolRun run = serve_until_tool_ends(compositor, saver, 20);
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(run.errors, "");
        stop();
    }
}

bool equals_png(const ScriptedSurface& surface, const RgbImage& image) {
    return surface.width == image.width && surface.height == image.height &&
           surface.rgb == image.pixels;
}

// Outputs of two sizes from the start: each cover is drawn for its own output's size, bit for bit
// the capture's frame at that size.
TEST_F(ScriptedWayland, CoversOfOutputsOfTwoSizesEachShowTheCapturesFrameAtTheirSize) {
    const ScriptedOutputSize sizes[] = {{640, 480}, {800, 600}};
    const std::string scratch = scratch_folder("scripted_two_sizes");
    RgbImage captured[2];
    for (int index = 0; index < 2; ++index) {
        const std::string size =
            std::to_string(sizes[index].width) + "x" + std::to_string(sizes[index].height);
        const std::string out = scratch + "/capture-" + size;
        const ToolRun capture =
            run_tool({TAMSEL_CAPTURE, "--out", out, "--seed", "7", "--fps", "60", "--frames", "301",
                      "--every", "300", "--size", size, "--quiet"},
                     scratch);
        ASSERT_EQ(capture.status, 0) << capture.errors;
        ASSERT_TRUE(read_png(out + "/frame-00300.png", captured[index], error)) << error;
    }
    ScriptedCompositorOptions options;
    options.outputs = {sizes[0], sizes[1]};
    start(options, {TAMSEL_WAYLAND_FRAME_SHOT, "7", "60", "300", "cover"},
          "scripted_two_sizes_shot");
    ASSERT_TRUE(serve_until(compositor, covers_every_output, 30)) << file_bytes(saver.errors_path);
    serve_for(compositor, 0.5);
    for (int index = 0; index < 2; ++index) {
        SCOPED_TRACE("output " + std::to_string(index + 1));
        const ScriptedSurface* cover = layer_surface_on(compositor, index);
        ASSERT_NE(cover, nullptr);
        EXPECT_TRUE(equals_png(*cover, captured[index]))
            << "a picture of " << cover->width << " x " << cover->height
            << " that is not the capture's";
    }
}

}  // namespace
