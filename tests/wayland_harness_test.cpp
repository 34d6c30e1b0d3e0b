// The private compositors that the Wayland tests run on: what they show, what input they deliver,
// outputs that come and go, and their going away.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "tests/private_wayland_compositor.h"

namespace {

// How many pixels of the picture are not the colour 0xRRGGBB.
long pixels_other_than(const RgbImage& image, std::uint32_t colour) {
    // The picture holds three values a pixel: 640 x 480 gives 921600 values and 307200 pixels.
    return static_cast<long>(image.pixels.size() / 3) - pixels_of_colour(image, colour);
}

// The condition handed to wait_for_screenshot, which passes the colour on untyped. The pointer
// must lead to a std::uint32_t, as the cast takes for granted.
bool all_of_colour(const RgbImage& image, const void* colour) {
    return pixels_other_than(image, *static_cast<const std::uint32_t*>(colour)) == 0;
}

// Each test starts its own compositor in this fixture. A failed ASSERT only leaves the test body,
// so stopping in TearDown covers that way out too.
class WaylandHarness : public ::testing::Test {
  protected:
    void TearDown() override { stop_private_compositor(compositor, SIGTERM); }

    PrivateCompositor compositor;
    std::string error;
};

// Each output gets a window of its own colour, so a window on the wrong output or a picture taken
// from the wrong one cannot pass. The second output is added while the compositor runs, before
// either window opens.
TEST_F(WaylandHarness, FullScreenWindowsFillTheirOutputsIncludingOneAddedLater) {
    ASSERT_TRUE(start_private_compositor({}, compositor, error)) << error;
    std::string added;
    ASSERT_TRUE(add_output(compositor, 800, 600, added, error)) << error;
    EXPECT_EQ(added, "HEADLESS-2");
    const std::string scratch = scratch_folder("wayland_harness_full_screen");
    const struct {
        std::string output;
        std::string colour;
        std::uint32_t rgb;
        int width;
        int height;
    } cases[] = {{"HEADLESS-1", "c03020", 0xc03020, 640, 480},
                 {"HEADLESS-2", "2040e0", 0x2040e0, 800, 600}};
    StartedTool windows[2];
    for (int index = 0; index < 2; ++index) {
        windows[index] =
            start_solid_window(compositor, cases[index].colour, cases[index].output, scratch);
        // Stop here if a window did not start, as the checks below count on both.
        ASSERT_GT(windows[index].pid, 0) << "no window on " << cases[index].output;
    }
    for (const auto& expected : cases) {
        RgbImage shot;
        // A window may have started without having painted yet, so the picture is waited for
        // rather than taken once. The last one stays in shot for the failure message and the size
        // checks.
        EXPECT_TRUE(wait_for_screenshot(compositor, expected.output, all_of_colour, &expected.rgb,
                                        10, shot, error))
            << error << ": " << pixels_other_than(shot, expected.rgb) << " other pixels";
        // The colour check alone would pass for a picture of any size, so the size is compared
        // with the output's.
        EXPECT_EQ(shot.width, expected.width);
        EXPECT_EQ(shot.height, expected.height);
    }
    const std::vector<WindowInfo> listed = list_windows(compositor);
    ASSERT_EQ(listed.size(), 2u);
    for (const WindowInfo& window : listed) {
        EXPECT_EQ(window.app_id, "tamsel-test-window");
        EXPECT_EQ(window.shell, "xdg_shell");
        EXPECT_TRUE(window.fullscreen);
        // The order of the list is left open: each window must be on one of the two outputs, and
        // the check after the loop that they differ then puts exactly one on each.
        EXPECT_TRUE(window.output == "HEADLESS-1" || window.output == "HEADLESS-2");
    }
    EXPECT_NE(listed[0].output, listed[1].output);
    for (StartedTool& window : windows) {
        stop_solid_window(window);
    }
}

// The test window writes a line for each event it receives, and the test looks for these lines in
// its output. Each event is waited for before the next is sent, so that the lines are tied to the
// step that caused them.
TEST_F(WaylandHarness, KeysAndPointerReachTheFocusedWindow) {
    ASSERT_TRUE(start_private_compositor({}, compositor, error)) << error;
    StartedTool window = start_solid_window(compositor, "808080", "HEADLESS-1",
                                            scratch_folder("wayland_harness_input"));
    ASSERT_GT(window.pid, 0);
    // Each wtype is a keyboard of its own: the second reaches the window only if it takes it.
    EXPECT_TRUE(type_characters(compositor, "a"));
    EXPECT_TRUE(wait_for_output(window, "key a\n", 10)) << file_bytes(window.output_path);
    EXPECT_TRUE(press_named_key(compositor, "Left"));
    EXPECT_TRUE(wait_for_output(window, "key Left\n", 10)) << file_bytes(window.output_path);
    // The pointer, a BTN_LEFT of 272.
    EXPECT_TRUE(move_pointer(compositor, 7, 5));
    EXPECT_TRUE(wait_for_output(window, "motion\n", 10)) << file_bytes(window.output_path);
    // Wayland sends a button press to the surface that has the pointer, so the pointer is moved
    // first.
    EXPECT_TRUE(click_pointer_button(compositor, "left"));
    EXPECT_TRUE(wait_for_output(window, "button 272\n", 10)) << file_bytes(window.output_path);
    stop_solid_window(window);
}

// With removable_outputs the outputs are named WL-1 and WL-2 instead of HEADLESS-1 and HEADLESS-2,
// and one can be taken away while the compositor runs.
TEST_F(WaylandHarness, NestedOutputsCanBeUnplugged) {
    CompositorOptions options;
    options.removable_outputs = true;
    ASSERT_TRUE(start_private_compositor(options, compositor, error)) << error;
    std::string added;
    ASSERT_TRUE(add_output(compositor, 320, 200, added, error)) << error;
    EXPECT_EQ(added, "WL-2");
    ASSERT_EQ(list_outputs(compositor).size(), 2u);
    ASSERT_TRUE(remove_output(compositor, added, error)) << error;
    const std::vector<OutputInfo> left = list_outputs(compositor);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].name, "WL-1");
    RgbImage shot;
    // A screenshot after the removal shows that the compositor still serves the output that is
    // left, at its own 640 x 480 and not the 320 x 200 of the one removed.
    ASSERT_TRUE(take_screenshot(compositor, "WL-1", shot, error)) << error;
    EXPECT_EQ(shot.width, 640);
    EXPECT_EQ(shot.height, 480);
}

// The refusal must name the option that makes removal possible, so that a test which forgot to set
// it can be put right from the message alone.
TEST_F(WaylandHarness, HeadlessOutputsSayTheyCannotBeUnplugged) {
    ASSERT_TRUE(start_private_compositor({}, compositor, error)) << error;
    EXPECT_FALSE(remove_output(compositor, "HEADLESS-1", error));
    EXPECT_NE(error.find("removable_outputs"), std::string::npos) << error;
}

TEST_F(WaylandHarness, WestonTakesWindowsAndLacksTheWlrootsProtocols) {
    CompositorOptions options;
    options.kind = CompositorKind::Weston;
    ASSERT_TRUE(start_private_compositor(options, compositor, error)) << error;
    StartedTool window =
        start_solid_window(compositor, "40a040", "", scratch_folder("wayland_harness_weston"));
    // The window has to start under this compositor too. If it does not, the compositor's log goes
    // into the failure message.
    EXPECT_GT(window.pid, 0) << compositor_log(compositor);
    stop_solid_window(window);
    // The virtual pointer is one of the wlroots protocols, as the layer shell is.
    EXPECT_FALSE(move_pointer(compositor, 1, 1));
}

// SIGKILL leaves the compositor no chance to close its clients in an orderly way, so the window
// has to notice the lost connection by itself. The same fixture member serves both kinds in turn,
// and is stopped before the next start.
TEST_F(WaylandHarness, ClientsSeeTheCompositorGo) {
    for (const CompositorKind kind : {CompositorKind::Sway, CompositorKind::Weston}) {
        CompositorOptions options;
        options.kind = kind;
        ASSERT_TRUE(start_private_compositor(options, compositor, error)) << error;
        StartedTool window =
            start_solid_window(compositor, "101010", "", scratch_folder("wayland_harness_gone"));
        ASSERT_GT(window.pid, 0);
        stop_private_compositor(compositor, SIGKILL);
        EXPECT_FALSE(compositor_is_running(compositor));
        // The window is waited for, not stopped, because it must end of its own accord. Status 1
        // proves that it did: a window still running after 10 seconds would be killed and give -1.
        const ToolRun run = wait_for_tool(window, 10);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.errors.find("went away"), std::string::npos) << run.errors;
    }
}

}  // namespace
