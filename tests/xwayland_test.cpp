// The program on a Wayland desktop through XWayland, under a tiling compositor: sway tiles its
// 640 x 480 window to fill the output unless a rule floats it, and a key ends it either way.
#include <gtest/gtest.h>
#include <signal.h>

#include <iostream>
#include <string>
#include <vector>

#include "tests/private_wayland_compositor.h"

namespace {

// Generous: XWayland starts with its first client, and a loaded machine starts it slowly.
constexpr double window_timeout = 60;

class XWayland : public ::testing::Test {
  protected:
    // A failed assertion leaves the compositor running; it goes here, with its folder.
    void TearDown() override { stop_private_compositor(compositor, SIGKILL); }

    PrivateCompositor compositor;
};

TEST_F(XWayland, SwayTilesTheWindowUnlessARuleFloatsItAndAKeyEndsIt) {
    const struct {
        const char* layout;
        std::vector<std::string> config_lines;
        bool floating;
    } cases[] = {
        {"tiled", {}, false},
        {"floating", {"for_window [title=\"^Tamsel$\"] floating enable"}, true},
    };
    for (const auto& expected : cases) {
        CompositorOptions options;
        options.width = 1280;
        options.height = 1024;
        options.xwayland = true;
        options.config_lines = expected.config_lines;
        std::string error;
        ASSERT_TRUE(start_private_compositor(options, compositor, error)) << error;
        const std::string display = xwayland_display(compositor);
        ASSERT_FALSE(display.empty()) << compositor_log(compositor);

        const std::string scratch = scratch_folder(std::string("xwayland_") + expected.layout);
        StartedTool program = start_tool(
            under_compositor(compositor, {"DISPLAY=" + display, TAMSEL_PROGRAM}), scratch);
        WindowInfo window;
        ASSERT_TRUE(wait_for_listed_window(compositor, "Tamsel", window_timeout, window))
            << expected.layout << ": no window; " << file_bytes(program.errors_path);
        std::cout << expected.layout << " window: " << window.width << " x " << window.height
                  << " on a 1280 x 1024 output\n";
        EXPECT_EQ(window.shell, "xwayland");
        EXPECT_EQ(window.floating, expected.floating);
        if (expected.floating) {
            EXPECT_EQ(window.width, 640);
            EXPECT_EQ(window.height, 480);
        } else {
            // The whole output but for sway's border and title bar.
            EXPECT_GT(window.width, 1200);
            EXPECT_GT(window.height, 950);
        }
        ASSERT_TRUE(window.focused);
        EXPECT_TRUE(type_characters(compositor, "q"));
        const ToolRun run = wait_for_tool(program, 30);
        EXPECT_EQ(run.status, 0) << expected.layout << ": " << run.errors;
        stop_private_compositor(compositor, SIGTERM);
    }
}

}  // namespace
