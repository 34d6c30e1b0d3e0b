// The saver natively on Wayland, under compositors of the tests' own: its frames against the
// capture's, the cover over windows on every output, the wallpaper under them, the window's keys,
// and every way a run ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include "image/png_file.h"
#include "tests/private_wayland_compositor.h"

namespace {

bool still_running(StartedTool& tool) {
    return tool.pid > 0 && waitpid(tool.pid, nullptr, WNOHANG) == 0;
}

class WaylandSaver : public ::testing::Test {
  protected:
    void TearDown() override {
        if (still_running(saver)) {
            kill(saver.pid, SIGKILL);
            wait_for_tool(saver, 10);
        }
        stop_solid_window(window);
        stop_private_compositor(compositor, SIGTERM);
    }

    void start_saver(const std::vector<std::string>& options, const std::string& name) {
        std::vector<std::string> command = {TAMSEL_SAVER};
        command.insert(command.end(), options.begin(), options.end());
        saver = start_tool(under_compositor(compositor, command), scratch_folder(name));
        ASSERT_GT(saver.pid, 0);
    }

    PrivateCompositor compositor;
    StartedTool saver;
    StartedTool window;
    std::string error;
};

// The screen may show the window at another size before the compositor makes it full screen:
// the frame counts once the screen shows the capture's picture, which it must within the time.
TEST_F(WaylandSaver, FramesEqualTheCapturesBitForBit) {
    const struct {
        int width, height;
        int frame;
    } sizes[] = {{640, 480, 200}, {1920, 1080, 1500}};
    for (const auto& size : sizes) {
        const std::string what = std::to_string(size.width) + "x" + std::to_string(size.height);
        SCOPED_TRACE(what);
        const std::string scratch = scratch_folder("wayland_frames_" + what);
        const std::string frame = std::to_string(size.frame);
        const ToolRun capture =
            run_tool({TAMSEL_CAPTURE, "--out", scratch + "/capture", "--seed", "7", "--fps", "60",
                      "--frames", std::to_string(size.frame + 1), "--every", frame, "--size", what,
                      "--quiet"},
                     scratch);
        ASSERT_EQ(capture.status, 0) << capture.errors;
        char name[32];
        std::snprintf(name, sizeof name, "/frame-%05d.png", size.frame);
        RgbImage captured;
        ASSERT_TRUE(read_png(scratch + "/capture" + name, captured, error)) << error;

        CompositorOptions options;
        options.width = size.width;
        options.height = size.height;
        ASSERT_TRUE(start_private_compositor(options, compositor, error)) << error;
        saver = start_tool(
            under_compositor(compositor, {TAMSEL_WAYLAND_FRAME_SHOT, "7", "60", frame}), scratch);
        ASSERT_TRUE(wait_for_output(
            saver, "shown " + std::to_string(size.width) + " " + std::to_string(size.height) + "\n",
            30))
            << file_bytes(saver.errors_path);
        RgbImage shown;
        EXPECT_TRUE(wait_for_screenshot(compositor, "HEADLESS-1", same_picture, &captured, 30,
                                        shown, error))
            << error << ": " << channels_differing(shown, captured)
            << " channel values differ from the capture's frame " << frame;

        kill(saver.pid, SIGTERM);
        wait_for_tool(saver, 10);
        stop_private_compositor(compositor, SIGTERM);
    }
}
// Outputs come and go on a compositor nested in another, whose windows they are.
TEST_F(WaylandSaver, TheCoverHidesFullScreenWindowsOnEveryOutputAsOutputsComeAndGo) {
    CompositorOptions options;
    options.removable_outputs = true;
    ASSERT_TRUE(start_private_compositor(options, compositor, error)) << error;
    const std::string scratch = scratch_folder("wayland_cover_outputs");
    const std::uint32_t red = 0xc03020;
    window = start_solid_window(compositor, "c03020", "WL-1", scratch);
    ASSERT_GT(window.pid, 0);
    start_saver({"--cover"}, "wayland_cover_outputs_saver");
    RgbImage shot;
    EXPECT_TRUE(
        wait_for_screenshot(compositor, "WL-1", shows_the_scene_without, &red, 20, shot, error))
        << error << ": " << pixels_of_colour(shot, red) << " pixels of the window";

    // An output added while it runs, with a full-screen window of its own, is covered too.
    std::string added;
    ASSERT_TRUE(add_output(compositor, 800, 600, added, error)) << error;
    StartedTool second = start_solid_window(compositor, "2040e0", added, scratch);
    const std::uint32_t blue = 0x2040e0;
    EXPECT_TRUE(
        wait_for_screenshot(compositor, added, shows_the_scene_without, &blue, 20, shot, error))
        << error << ": " << pixels_of_colour(shot, blue) << " pixels of the window";
    EXPECT_EQ(shot.width, 800);
    EXPECT_EQ(shot.height, 600);

    // An output that goes takes its surface with it; the rest stay covered.
    ASSERT_TRUE(remove_output(compositor, added, error)) << error;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(still_running(saver)) << file_bytes(saver.errors_path);
    EXPECT_TRUE(
        wait_for_screenshot(compositor, "WL-1", shows_the_scene_without, &red, 20, shot, error))
        << error;
    stop_solid_window(second);

    ASSERT_TRUE(type_characters(compositor, "a"));
    const ToolRun run = wait_for_tool(saver, 20);
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
}

// Any input ends the cover; none of these is a key with a character.
TEST_F(WaylandSaver, TheCoverEndsOnAnyKeyOrPointerInput) {
    const struct {
        const char* what;
        bool (*give)(const PrivateCompositor&);
    } inputs[] = {
        {"a key without a character",
         [](const PrivateCompositor& c) { return press_named_key(c, "Shift_L"); }},
        {"pointer motion", [](const PrivateCompositor& c) { return move_pointer(c, 9, 4); }},
        {"a button", [](const PrivateCompositor& c) { return click_pointer_button(c, "left"); }},
    };
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.what);
        ASSERT_TRUE(start_private_compositor({}, compositor, error)) << error;
        start_saver({"--cover"}, "wayland_cover_input");
        const std::uint32_t none = 0x123456;
        RgbImage shot;
        ASSERT_TRUE(wait_for_screenshot(compositor, "HEADLESS-1", shows_the_scene_without, &none,
                                        20, shot, error))
            << error << file_bytes(saver.errors_path);
        // Shown for a while, it stays until the input comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ASSERT_TRUE(still_running(saver));
        ASSERT_TRUE(input.give(compositor));
        const ToolRun run = wait_for_tool(saver, 20);
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(run.errors, "");
        stop_private_compositor(compositor, SIGTERM);
    }
}

// No screenshot shows the pointer under the tests' compositor, so the client's own requests are
// read (libwayland's WAYLAND_DEBUG log): the image it sets when the pointer enters the cover.
TEST_F(WaylandSaver, TheCoverHidesThePointer) {
    ASSERT_TRUE(start_private_compositor({}, compositor, error)) << error;
    saver = start_tool(
        under_compositor(compositor, {"env", "WAYLAND_DEBUG=client", TAMSEL_SAVER, "--cover"}),
        scratch_folder("wayland_pointer"));
    ASSERT_GT(saver.pid, 0);
    const std::uint32_t none = 0x123456;
    RgbImage shot;
    ASSERT_TRUE(wait_for_screenshot(compositor, "HEADLESS-1", shows_the_scene_without, &none, 20,
                                    shot, error))
        << error << file_bytes(saver.errors_path);
    const std::string log = file_bytes(saver.errors_path);
    const std::size_t entered = log.find(".enter(", log.find("wl_pointer@"));
    ASSERT_NE(entered, std::string::npos) << "the pointer never entered the cover";
    const std::size_t set = log.find(".set_cursor(", entered);
    ASSERT_NE(set, std::string::npos) << "the cover set no pointer image";
    const std::string request = log.substr(set, log.find('\n', set) - set);
    EXPECT_NE(request.find(", nil, 0, 0)"), std::string::npos) << request;
    EXPECT_TRUE(still_running(saver));
}

TEST_F(WaylandSaver, TheWallpaperLiesUnderAWindow) {
    ASSERT_TRUE(start_private_compositor({}, compositor, error)) << error;
    start_saver({"--wallpaper"}, "wayland_wallpaper");
    const std::uint32_t green = 0x40a040;
    RgbImage shot;
    ASSERT_TRUE(wait_for_screenshot(compositor, "HEADLESS-1", shows_the_scene_without, &green, 20,
                                    shot, error))
        << error << file_bytes(saver.errors_path);
    // A full-screen window hides it.
    window = start_solid_window(compositor, "40a040", "HEADLESS-1",
                                scratch_folder("wayland_wallpaper_window"));
    ASSERT_GT(window.pid, 0);
    EXPECT_TRUE(
        wait_for_screenshot(compositor, "HEADLESS-1", shows_only_colour, &green, 20, shot, error))
        << error << ": " << pixels_of_colour(shot, green) << " pixels of the window";
    // It takes no keys: the window has them.
    ASSERT_TRUE(type_characters(compositor, "a"));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(still_running(saver));
}

TEST_F(WaylandSaver, TheWindowIsTamselsAndOnlyKeysWithACharacterEndIt) {
    ASSERT_TRUE(start_private_compositor({}, compositor, error)) << error;
    start_saver({}, "wayland_window_keys");
    WindowInfo listed;
    ASSERT_TRUE(wait_for_listed_window(compositor, "tamsel-saver", 20, listed))
        << file_bytes(saver.errors_path);
    EXPECT_EQ(listed.name, "Tamsel");
    EXPECT_EQ(listed.app_id, "tamsel-saver");
    EXPECT_EQ(listed.shell, "xdg_shell");
    for (const char* key : {"Left", "Down", "F1", "Shift_L", "Control_L"}) {
        ASSERT_TRUE(press_named_key(compositor, key));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_TRUE(still_running(saver)) << key << " ended it";
    }
    ASSERT_TRUE(type_characters(compositor, "q"));
    const ToolRun run = wait_for_tool(saver, 20);
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
}

TEST_F(WaylandSaver, FullScreenFillsTheOutput) {
    ASSERT_TRUE(start_private_compositor({}, compositor, error)) << error;
    start_saver({"--fullscreen"}, "wayland_window_full_screen");
    WindowInfo listed;
    ASSERT_TRUE(wait_for_listed_window(compositor, "tamsel-saver", 20, listed))
        << file_bytes(saver.errors_path);
    EXPECT_TRUE(listed.fullscreen);
    const std::uint32_t none = 0x123456;
    RgbImage shot;
    EXPECT_TRUE(wait_for_screenshot(compositor, "HEADLESS-1", shows_the_scene_without, &none, 20,
                                    shot, error))
        << error;
}

// Each mode with another of the signals: the saver lets go of its surfaces and ends by it.
TEST_F(WaylandSaver, EndingSignalsEndItByThemselves) {
    const struct {
        std::vector<std::string> options;
        int signal_number;
    } cases[] = {{{"--cover"}, SIGTERM}, {{"--wallpaper"}, SIGINT}, {{}, SIGHUP}};
    for (const auto& ending : cases) {
        SCOPED_TRACE(strsignal(ending.signal_number));
        ASSERT_TRUE(start_private_compositor({}, compositor, error)) << error;
        start_saver(ending.options, "wayland_signals");
        const std::uint32_t none = 0x123456;
        RgbImage shot;
        ASSERT_TRUE(wait_for_screenshot(compositor, "HEADLESS-1", shows_the_scene_without, &none,
                                        20, shot, error))
            << error << file_bytes(saver.errors_path);
        kill(saver.pid, ending.signal_number);
        const ToolRun run = wait_for_tool(saver, 20);
        EXPECT_EQ(run.status, -1);
        EXPECT_EQ(run.signal, ending.signal_number);
        EXPECT_EQ(run.errors, "");
        stop_private_compositor(compositor, SIGTERM);
    }
}

TEST_F(WaylandSaver, ACompositorThatGoesAwayEndsItWithOneLineAndStatusOne) {
    ASSERT_TRUE(start_private_compositor({}, compositor, error)) << error;
    start_saver({"--wallpaper"}, "wayland_compositor_gone");
    const std::uint32_t none = 0x123456;
    RgbImage shot;
    ASSERT_TRUE(wait_for_screenshot(compositor, "HEADLESS-1", shows_the_scene_without, &none, 20,
                                    shot, error))
        << error;
    stop_private_compositor(compositor, SIGKILL);
    const ToolRun run = wait_for_tool(saver, 20);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, "tamsel-saver: lost the connection to the Wayland compositor\n");
}

TEST_F(WaylandSaver, WithoutTheLayerShellTheLayersSayItAndSuggestFullScreen) {
    CompositorOptions options;
    options.kind = CompositorKind::Weston;
    ASSERT_TRUE(start_private_compositor(options, compositor, error)) << error;
    for (const char* mode : {"cover", "wallpaper"}) {
        const ToolRun run =
            run_tool(under_compositor(compositor, {TAMSEL_SAVER, std::string("--") + mode}),
                     scratch_folder("wayland_no_layer_shell"));
        EXPECT_EQ(run.status, 1) << mode;
        EXPECT_EQ(run.errors, std::string("tamsel-saver: the Wayland compositor has no layer shell "
                                          "(zwlr_layer_shell_v1), which --") +
                                  mode + " needs; try --fullscreen\n");
    }
    // A window it can open there, full screen or in the frame that libdecor draws for it (weston
    // draws none), and end as everywhere.
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--fullscreen"}, std::vector<std::string>{}}) {
        start_saver(options, "wayland_weston_window");
        std::this_thread::sleep_for(std::chrono::seconds(1));
        EXPECT_TRUE(still_running(saver)) << file_bytes(saver.errors_path);
        kill(saver.pid, SIGTERM);
        const ToolRun run = wait_for_tool(saver, 20);
        EXPECT_EQ(run.signal, SIGTERM);
        EXPECT_EQ(run.errors, "");
    }
}

}  // namespace

namespace {

// With WAYLAND_DISPLAY set, a window of X's asked for keeps the X host: here, with no X display,
// its message; the Wayland compositor sees no client of the saver's.
TEST_F(WaylandSaver, AWindowOfXsAskedForKeepsTheXHost) {
    ASSERT_TRUE(start_private_compositor({}, compositor, error)) << error;
    const std::vector<std::string> x_ways[] = {
        {"--root"}, {"--window-id", "0x10"}, {"env", "XSCREENSAVER_WINDOW=0x10"}};
    for (const auto& way : x_ways) {
        std::vector<std::string> command = way;
        if (command.front() == "env") {
            command.push_back(TAMSEL_SAVER);
        } else {
            command.insert(command.begin(), TAMSEL_SAVER);
        }
        // On the Wayland host it would run on: it is waited for a while, then killed.
        StartedTool run_started =
            start_tool(under_compositor(compositor, command), scratch_folder("wayland_x_host"));
        const ToolRun run = wait_for_tool(run_started, 20);
        EXPECT_EQ(run.status, 1) << way.back();
        EXPECT_EQ(run.errors, "tamsel-saver: no display: DISPLAY is not set\n") << way.back();
    }
}

}  // namespace

namespace {

// The centre of what is not black in columns [left, left + width) of the picture, in pixels
// from `left`; -1 if all of it is black.
double lit_centre(const RgbImage& image, int left, int width) {
    int first = -1;
    int last = -1;
    for (int x = left; x < left + width; ++x) {
        for (int y = 0; y < image.height; ++y) {
            const std::size_t at = pixel_offset(image, x, y);
            if (image.pixels[at] != 0 || image.pixels[at + 1] != 0 || image.pixels[at + 2] != 0) {
                first = first < 0 ? x : first;
                last = x;
                break;
            }
        }
    }
    return first < 0 ? -1.0 : (first + last) / 2.0 - left;
}

// Made floating and larger than any size it had, over a window of one colour: it draws for its
// new size, so none of that colour shows through it, and the rings are in its middle.
struct WindowArea {
    WindowInfo window;
    std::uint32_t colour;
};

bool drawn_for_its_size(const RgbImage& image, const void* context) {
    const auto& area = *static_cast<const WindowArea*>(context);
    const WindowInfo& window = area.window;
    if (window.x + window.width > image.width || window.y + window.height > image.height) {
        return false;
    }
    for (int y = window.y; y < window.y + window.height; ++y) {
        for (int x = window.x; x < window.x + window.width; ++x) {
            const std::size_t at = pixel_offset(image, x, y);
            const std::uint32_t pixel = static_cast<std::uint32_t>(image.pixels[at]) << 16 |
                                        static_cast<std::uint32_t>(image.pixels[at + 1]) << 8 |
                                        image.pixels[at + 2];
            if (pixel == area.colour) {
                return false;
            }
        }
    }
    const double centre = lit_centre(image, window.x, window.width);
    return centre > 0 && std::abs(centre - window.width / 2.0) <= 2.0;
}

TEST_F(WaylandSaver, TheWindowFollowsItsSize) {
    CompositorOptions options;
    options.width = 1920;
    options.height = 1080;
    ASSERT_TRUE(start_private_compositor(options, compositor, error)) << error;
    window = start_solid_window(compositor, "40a040", "", scratch_folder("wayland_window_size"));
    ASSERT_GT(window.pid, 0);
    start_saver({}, "wayland_window_size_saver");
    WindowArea area{{}, 0x40a040};
    ASSERT_TRUE(wait_for_listed_window(compositor, "tamsel-saver", 20, area.window));
    // sway lays a new window out again as it settles, floating or not: the resize is asked for
    // until the window has kept its size for a while (less the borders and the title bar that
    // sway draws around a floating window).
    int settled = 0;
    for (int attempt = 0; attempt < 200 && settled < 5; ++attempt) {
        for (const WindowInfo& each : list_windows(compositor)) {
            if (each.app_id == "tamsel-saver") {
                area.window = each;
            }
        }
        if (area.window.width >= 1190 && area.window.height >= 960) {
            ++settled;
        } else {
            settled = 0;
            std::string reply;
            swaymsg(
                compositor,
                {"[app_id=tamsel-saver]", "floating", "enable,", "resize", "set", "1200", "1000"},
                reply);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(settled, 5) << "sway kept it " << area.window.width << " x " << area.window.height;
    RgbImage shot;
    EXPECT_TRUE(
        wait_for_screenshot(compositor, "HEADLESS-1", drawn_for_its_size, &area, 20, shot, error))
        << error << ": lit around column " << lit_centre(shot, area.window.x, area.window.width)
        << " of " << area.window.width;
}

}  // namespace

namespace {

// At least a band of the panel's height along the top is of its colour.
struct Panel {
    std::uint32_t colour;
    int width;
    int height;
};

bool shows_the_panel(const RgbImage& image, const void* context) {
    const auto& panel = *static_cast<const Panel*>(context);
    return pixels_of_colour(image, panel.colour) >= static_cast<long>(panel.width) * panel.height;
}

// A desktop's bar keeps a zone of the output for itself, which windows and most layer surfaces
// leave to it: the cover takes the whole output all the same, the panel's zone too.
TEST_F(WaylandSaver, TheCoverHidesAPanelAndTheZoneItKeeps) {
    ASSERT_TRUE(start_private_compositor({}, compositor, error)) << error;
    const Panel panel = {0xe08020, 640, 40};
    window = start_panel(compositor, "e08020", panel.height, scratch_folder("wayland_cover_panel"));
    ASSERT_GT(window.pid, 0);
    RgbImage shot;
    ASSERT_TRUE(
        wait_for_screenshot(compositor, "HEADLESS-1", shows_the_panel, &panel, 20, shot, error))
        << error;
    start_saver({"--cover"}, "wayland_cover_panel_saver");
    EXPECT_TRUE(wait_for_screenshot(compositor, "HEADLESS-1", shows_the_scene_without,
                                    &panel.colour, 20, shot, error))
        << error << ": " << pixels_of_colour(shot, panel.colour) << " pixels of the panel";
}

// The compositor's close (a close button, `swaymsg kill`) ends the window, full screen or not,
// with status 0 and no word.
TEST_F(WaylandSaver, TheCompositorsCloseEndsTheWindow) {
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, std::vector<std::string>{"--fullscreen"}}) {
        SCOPED_TRACE(options.empty() ? "a window" : "full screen");
        ASSERT_TRUE(start_private_compositor({}, compositor, error)) << error;
        start_saver(options, "wayland_window_closed");
        WindowInfo listed;
        ASSERT_TRUE(wait_for_listed_window(compositor, "tamsel-saver", 20, listed))
            << file_bytes(saver.errors_path);
        std::string reply;
        ASSERT_TRUE(swaymsg(compositor, {"[app_id=tamsel-saver]", "kill"}, reply)) << reply;
        const ToolRun run = wait_for_tool(saver, 20);
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.errors, "");
        stop_private_compositor(compositor, SIGTERM);
    }
}

// weston has no xdg-decoration: a window there gets libdecor's frame, but a full-screen one asks
// for full screen itself and gets the whole output (800 x 600, not the window's own 640 x 480),
// with no frame around it (libdecor draws its frame in subsurfaces). Read from the client's own
// requests and events (libwayland's WAYLAND_DEBUG log), as weston takes no screenshots here.
TEST_F(WaylandSaver, FullScreenUnderWestonIsTheWholeOutputWithNoFrame) {
    CompositorOptions options;
    options.kind = CompositorKind::Weston;
    options.width = 800;
    options.height = 600;
    ASSERT_TRUE(start_private_compositor(options, compositor, error)) << error;
    saver = start_tool(
        under_compositor(compositor, {"env", "WAYLAND_DEBUG=client", TAMSEL_SAVER, "--fullscreen"}),
        scratch_folder("wayland_weston_full_screen"));
    ASSERT_GT(saver.pid, 0);
    bool configured = false;
    for (int look = 0; look < 1000 && !configured; ++look) {
        configured =
            file_bytes(saver.errors_path).find(".configure(800, 600, ") != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::string log = file_bytes(saver.errors_path);
    EXPECT_TRUE(configured) << "never given the output's size";
    EXPECT_NE(log.find(".set_fullscreen(nil)"), std::string::npos) << "never asked for full screen";
    EXPECT_EQ(log.find(".get_subsurface("), std::string::npos) << "a frame around it";
    EXPECT_TRUE(still_running(saver));
}

}  // namespace
