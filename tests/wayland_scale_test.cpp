// The saver on Wayland at the output's own pixels: under headless sway at scale 2, each mode's
// buffers at the device's pixels with a buffer scale of 2, a change of scale followed, a window
// moved to an output of another scale, the frame bit for bit the capture's at that size, and the
// cap on its pixels; under the tests' own compositor, fractional scales and the faults of outputs
// and layer surfaces that sway never makes happen. What the saver asks of the compositor is read in
// libwayland's log of its requests and events (WAYLAND_DEBUG=client).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "image/png_file.h"
#include "tests/private_wayland_compositor.h"
#include "tests/wayland_scripted_compositor.h"

namespace {

bool still_running(StartedTool& tool) {
    return tool.pid > 0 && waitpid(tool.pid, nullptr, WNOHANG) == 0;
}

// The whole numbers in the arguments of the last line of `log` that holds `marker` (after the
// marker), as libwayland's log writes a request's or an event's arguments; empty for none.
std::vector<long> last_arguments(const std::string& log, const std::string& marker) {
    std::vector<long> numbers;
    const std::size_t at = log.rfind(marker);
    if (at == std::string::npos) {
        return numbers;
    }
    const std::size_t end = log.find('\n', at);
    const std::string line = log.substr(at + marker.size(), end - at - marker.size());
    for (std::size_t index = 0; index < line.size();) {
        if (line[index] >= '0' && line[index] <= '9' &&
            (index == 0 || line[index - 1] == ' ' || line[index - 1] == '(' ||
             line[index - 1] == '-')) {
            std::size_t length = 0;
            numbers.push_back(std::stol(line.substr(index), &length));
            if (index > 0 && line[index - 1] == '-') {
                numbers.back() = -numbers.back();
            }
            index += length;
        } else {
            ++index;
        }
    }
    return numbers;
}

// What the saver's log says of its surface: the size it was last configured at, in logical
// units, and the size of the last buffer it made, in pixels.
struct DrawnSizes {
    long logical_width = 0;
    long logical_height = 0;
    long buffer_width = 0;
    long buffer_height = 0;
    long buffer_scale = 1;    // as last set; 1 if never
    long viewport_width = 0;  // the viewport's destination as last set; 0 if never
    long viewport_height = 0;
};

DrawnSizes drawn_sizes(const std::string& log) {
    DrawnSizes sizes;
    // A layer surface's configure has a serial first; a toplevel's ends with its states.
    for (std::size_t at = log.find(".configure("); at != std::string::npos;
         at = log.find(".configure(", at + 1)) {
        const std::size_t start = log.rfind('\n', at) + 1;
        const std::string line = log.substr(start, log.find('\n', at) - start);
        const bool is_layer = line.find("zwlr_layer_surface_v1@") != std::string::npos;
        const bool is_toplevel = line.find("xdg_toplevel@") != std::string::npos;
        if (is_layer || is_toplevel) {
            const std::vector<long> numbers = last_arguments(line, ".configure(");
            const std::size_t first = is_layer ? 1 : 0;
            if (numbers.size() >= first + 2 && numbers[first] > 0 && numbers[first + 1] > 0) {
                sizes.logical_width = numbers[first];
                sizes.logical_height = numbers[first + 1];
            }
        }
    }
    const std::vector<long> buffer = last_arguments(log, ".create_buffer(");
    // new id wl_buffer@N, offset, width, height, stride, format
    if (buffer.size() >= 5) {
        sizes.buffer_width = buffer[buffer.size() - 4];
        sizes.buffer_height = buffer[buffer.size() - 3];
    }
    const std::vector<long> scale = last_arguments(log, ".set_buffer_scale(");
    if (!scale.empty()) {
        sizes.buffer_scale = scale.back();
    }
    const std::vector<long> destination = last_arguments(log, ".set_destination(");
    if (destination.size() >= 2) {
        sizes.viewport_width = destination[destination.size() - 2];
        sizes.viewport_height = destination[destination.size() - 1];
    }
    return sizes;
}

std::string described(const DrawnSizes& sizes) {
    return "configured " + std::to_string(sizes.logical_width) + " x " +
           std::to_string(sizes.logical_height) + ", buffer " + std::to_string(sizes.buffer_width) +
           " x " + std::to_string(sizes.buffer_height) + " at scale " +
           std::to_string(sizes.buffer_scale) + ", viewport " +
           std::to_string(sizes.viewport_width) + " x " + std::to_string(sizes.viewport_height);
}

// Waits until the saver's log shows `wanted` of its sizes; the last seen in `sizes`.
bool wait_for_sizes(const StartedTool& saver, bool (*wanted)(const DrawnSizes&, const void*),
                    const void* context, DrawnSizes& sizes) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    do {
        sizes = drawn_sizes(file_bytes(saver.errors_path));
        if (wanted(sizes, context)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < give_up);
    return false;
}

// The buffer is the surface's logical size times the scale, and is set as that scale.
bool at_scale(const DrawnSizes& sizes, const void* context) {
    const long scale = *static_cast<const int*>(context);
    return sizes.logical_width > 0 && sizes.buffer_scale == scale &&
           sizes.buffer_width == sizes.logical_width * scale &&
           sizes.buffer_height == sizes.logical_height * scale;
}

// How many of the picture's 2 x 2 blocks are not of one colour: none where the compositor
// doubled every pixel of a frame drawn at half the output's pixels.
long mixed_blocks(const RgbImage& image) {
    long mixed = 0;
    for (int y = 0; y + 1 < image.height; y += 2) {
        for (int x = 0; x + 1 < image.width; x += 2) {
            const std::size_t at = pixel_offset(image, x, y);
            for (const std::size_t other :
                 {pixel_offset(image, x + 1, y), pixel_offset(image, x, y + 1),
                  pixel_offset(image, x + 1, y + 1)}) {
                if (image.pixels[at] != image.pixels[other] ||
                    image.pixels[at + 1] != image.pixels[other + 1] ||
                    image.pixels[at + 2] != image.pixels[other + 2]) {
                    ++mixed;
                    break;
                }
            }
        }
    }
    return mixed;
}

// The scene on the screen, drawn at the screen's pixels: black sky, some lit, and many of its
// 2 x 2 blocks mixed, as the rings' edges make them.
bool scene_at_device_pixels(const RgbImage& image, const void*) {
    const auto pixels = static_cast<long>(image.pixels.size() / 3);
    const long black = pixels_of_colour(image, 0x000000);
    return pixels > 0 && black > pixels / 2 && black < pixels && mixed_blocks(image) > 100;
}

class WaylandScale : public ::testing::Test {
  protected:
    void TearDown() override {
        if (still_running(saver)) {
            kill(saver.pid, SIGKILL);
            wait_for_tool(saver, 10);
        }
        stop_private_compositor(compositor, SIGTERM);
    }

    // Headless sway with its first output of 1280 x 720 pixels at `scale`.
    void start_sway_at_scale(int scale) {
        CompositorOptions options;
        options.width = 1280;
        options.height = 720;
        options.scale = scale;
        ASSERT_TRUE(start_private_compositor(options, compositor, error)) << error;
    }

    // The saver with its requests and events logged to its standard error.
    void start_logged_saver(const std::vector<std::string>& options, const std::string& name) {
        std::vector<std::string> command = {"env", "WAYLAND_DEBUG=client", TAMSEL_SAVER};
        command.insert(command.end(), options.begin(), options.end());
        saver = start_tool(under_compositor(compositor, command), scratch_folder(name));
        ASSERT_GT(saver.pid, 0);
    }

    PrivateCompositor compositor;
    StartedTool saver;
    std::string error;
};

TEST_F(WaylandScale, EveryModeDrawsTheOutputsPixelsAtBufferScaleTwo) {
    const struct {
        const char* what;
        std::vector<std::string> options;
    } modes[] = {{"window", {}},
                 {"full screen", {"--fullscreen"}},
                 {"cover", {"--cover"}},
                 {"wallpaper", {"--wallpaper"}}};
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.what);
        start_sway_at_scale(2);
        start_logged_saver(mode.options, "wayland_scale_modes");
        if (HasFatalFailure()) {
            return;
        }
        const int two = 2;
        DrawnSizes sizes;
        EXPECT_TRUE(wait_for_sizes(saver, at_scale, &two, sizes)) << described(sizes);
        RgbImage shot;
        EXPECT_TRUE(wait_for_screenshot(compositor, "HEADLESS-1", scene_at_device_pixels, nullptr,
                                        30, shot, error))
            << error << ": " << mixed_blocks(shot) << " of its 2 x 2 blocks are mixed";
        EXPECT_EQ(shot.width, 1280);
        if (!mode.options.empty()) {
            // sway gives a tiled window less, for its borders.
            EXPECT_EQ(sizes.logical_width, 640) << described(sizes);
            EXPECT_EQ(sizes.logical_height, 360) << described(sizes);
        }
        EXPECT_TRUE(still_running(saver));
        kill(saver.pid, SIGKILL);
        wait_for_tool(saver, 10);
        stop_private_compositor(compositor, SIGTERM);
    }
}

}  // namespace

namespace {

bool at_logical_size(const DrawnSizes& sizes, const void* context) {
    const auto* wanted = static_cast<const DrawnSizes*>(context);
    return sizes.logical_width == wanted->logical_width &&
           sizes.logical_height == wanted->logical_height && at_scale(sizes, &wanted->buffer_scale);
}

TEST_F(WaylandScale, AChangeOfScaleIsFollowed) {
    start_sway_at_scale(2);
    start_logged_saver({"--wallpaper"}, "wayland_scale_change");
    if (HasFatalFailure()) {
        return;
    }
    DrawnSizes sizes;
    const DrawnSizes halved = {640, 360, 0, 0, 2, 0, 0};
    ASSERT_TRUE(wait_for_sizes(saver, at_logical_size, &halved, sizes)) << described(sizes);
    std::string reply;
    ASSERT_TRUE(swaymsg(compositor, {"output", "HEADLESS-1", "scale", "1"}, reply)) << reply;
    const DrawnSizes whole = {1280, 720, 0, 0, 1, 0, 0};
    EXPECT_TRUE(wait_for_sizes(saver, at_logical_size, &whole, sizes)) << described(sizes);
    RgbImage shot;
    EXPECT_TRUE(wait_for_screenshot(compositor, "HEADLESS-1", scene_at_device_pixels, nullptr, 30,
                                    shot, error))
        << error;
    EXPECT_TRUE(still_running(saver));
}

// From an output at scale 2 to one at scale 1 beside it: the window takes the new one's.
TEST_F(WaylandScale, AWindowMovedToAnOutputOfAnotherScaleTakesItsScale) {
    start_sway_at_scale(2);
    std::string second;
    ASSERT_TRUE(add_output(compositor, 800, 600, second, error)) << error;
    start_logged_saver({"--fullscreen"}, "wayland_scale_moved");
    if (HasFatalFailure()) {
        return;
    }
    DrawnSizes sizes;
    const DrawnSizes first = {640, 360, 0, 0, 2, 0, 0};
    ASSERT_TRUE(wait_for_sizes(saver, at_logical_size, &first, sizes)) << described(sizes);
    std::string reply;
    ASSERT_TRUE(swaymsg(
        compositor, {"[app_id=tamsel-saver]", "move", "container", "to", "output", second}, reply))
        << reply;
    const DrawnSizes moved = {800, 600, 0, 0, 1, 0, 0};
    EXPECT_TRUE(wait_for_sizes(saver, at_logical_size, &moved, sizes)) << described(sizes);
    EXPECT_TRUE(still_running(saver));
}

// The output of 1280 x 720 pixels at scale 2 shows the capture's frame at 1280 x 720.
TEST_F(WaylandScale, TheFrameAtScaleTwoIsTheCapturesAtTheDevicesSizeBitForBit) {
    const std::string scratch = scratch_folder("wayland_scale_frame");
    const ToolRun capture =
        run_tool({TAMSEL_CAPTURE, "--out", scratch + "/capture", "--seed", "7", "--fps", "60",
                  "--frames", "301", "--every", "300", "--size", "1280x720", "--quiet"},
                 scratch);
    ASSERT_EQ(capture.status, 0) << capture.errors;
    RgbImage captured;
    ASSERT_TRUE(read_png(scratch + "/capture/frame-00300.png", captured, error)) << error;
    start_sway_at_scale(2);
    if (HasFatalFailure()) {
        return;
    }
    saver = start_tool(under_compositor(compositor, {TAMSEL_WAYLAND_FRAME_SHOT, "7", "60", "300"}),
                       scratch);
    ASSERT_TRUE(wait_for_output(saver, "shown 1280 720\n", 30)) << file_bytes(saver.errors_path);
    RgbImage shown;
    EXPECT_TRUE(
        wait_for_screenshot(compositor, "HEADLESS-1", same_picture, &captured, 30, shown, error))
        << error << ": " << channels_differing(shown, captured)
        << " channel values differ from the capture's frame";
}

// At scale 2, a cap of 960 x 540 pixels on an output of 1280 x 720: a frame of 960 x 540 that
// the viewport stretches over the output's 640 x 360 logical units.
TEST_F(WaylandScale, TheCapDrawsFewerPixelsAndTheViewportScalesThemUp) {
    start_sway_at_scale(2);
    start_logged_saver({"--wallpaper", "--max-pixels", "960x540"}, "wayland_scale_cap");
    if (HasFatalFailure()) {
        return;
    }
    DrawnSizes sizes;
    const auto capped = [](const DrawnSizes& sizes, const void*) {
        return sizes.logical_width == 640 && sizes.logical_height == 360 &&
               sizes.buffer_width == 960 && sizes.buffer_height == 540 && sizes.buffer_scale == 1 &&
               sizes.viewport_width == 640 && sizes.viewport_height == 360;
    };
    EXPECT_TRUE(wait_for_sizes(saver, capped, nullptr, sizes)) << described(sizes);
    RgbImage shot;
    EXPECT_TRUE(wait_for_screenshot(compositor, "HEADLESS-1", scene_at_device_pixels, nullptr, 30,
                                    shot, error))
        << error;
    EXPECT_TRUE(still_running(saver));
}

}  // namespace

// Under the tests' own compositor (tests/wayland_scripted_compositor.h): fractional scales, which
// sway 1.7 lacks, and the faults that it makes happen. It keeps what the saver committed.
namespace {

// What a layer surface on an output last committed: its buffer's pixels, its buffer scale and
// its viewport's destination (-1 for none).
struct Committed {
    int output;
    int width, height, buffer_scale, view_width, view_height;
};

Committed wanted_commit;

std::string committed_on(const ScriptedCompositor& compositor, int output) {
    const ScriptedSurface* record = layer_surface_on(compositor, output);
    if (record == nullptr) {
        return "nothing";
    }
    return std::to_string(record->width) + " x " + std::to_string(record->height) + " at scale " +
           std::to_string(record->buffer_scale) + ", viewport " +
           std::to_string(record->view_width) + " x " + std::to_string(record->view_height);
}

bool committed_as_wanted(const ScriptedCompositor& compositor) {
    const Committed& wanted = wanted_commit;
    for (const auto& record : compositor.surfaces) {
        if (record->layer_surface != nullptr && record->output == wanted.output &&
            record->pictures > 0 && record->width == wanted.width &&
            record->height == wanted.height && record->buffer_scale == wanted.buffer_scale &&
            record->view_width == wanted.view_width && record->view_height == wanted.view_height) {
            return true;
        }
    }
    return false;
}

class ScriptedScale : public ::testing::Test {
  protected:
    void TearDown() override {
        if (tool_still_runs(saver)) {
            kill(saver.pid, SIGCONT);
            kill(saver.pid, SIGKILL);
            serve_until_tool_ends(compositor, saver, 10);
        }
        stop_scripted_compositor(compositor);
    }

    void start(const ScriptedCompositorOptions& options,
               const std::vector<std::string>& saver_options, const std::string& name) {
        ASSERT_TRUE(start_scripted_compositor(options, compositor, error)) << error;
        start_saver(saver_options, name);
    }

    void start_saver(const std::vector<std::string>& saver_options, const std::string& name) {
        std::vector<std::string> command = {TAMSEL_SAVER};
        command.insert(command.end(), saver_options.begin(), saver_options.end());
        saver = start_tool(under_scripted_compositor(compositor, command), scratch_folder(name));
        ASSERT_GT(saver.pid, 0);
    }

    // Serves the saver until its surface on the output commits what is wanted.
    bool commits(const Committed& wanted) {
        wanted_commit = wanted;
        return serve_until(compositor, committed_as_wanted, 40);
    }

    ScriptedCompositor compositor;
    StartedTool saver;
    std::string error;
};

// 1.5, then 2 (a whole scale again: the buffer scale, and the viewport unset), then 1.25; and
// the cap at 1.5.
TEST_F(ScriptedScale, FractionalScalesAreDrawnAtThePixelsThroughTheViewport) {
    ScriptedCompositorOptions options;
    options.outputs = {{1920, 1080}};
    options.output_scales = {180};
    start(options, {"--wallpaper"}, "wayland_fractional");
    if (HasFatalFailure()) {
        return;
    }
    EXPECT_TRUE(commits({0, 1920, 1080, 1, 1280, 720})) << committed_on(compositor, 0);
    set_scripted_output_scale(compositor, 0, 240);
    EXPECT_TRUE(commits({0, 1920, 1080, 2, -1, -1})) << committed_on(compositor, 0);
    set_scripted_output_scale(compositor, 0, 150);
    EXPECT_TRUE(commits({0, 1920, 1080, 1, 1536, 864})) << committed_on(compositor, 0);
    EXPECT_TRUE(tool_still_runs(saver));
    kill(saver.pid, SIGTERM);
    serve_until_tool_ends(compositor, saver, 10);

    start_saver({"--cover", "--max-pixels", "1280x1280"}, "wayland_fractional_cap");
    EXPECT_TRUE(commits({0, 1280, 720, 1, 1536, 864})) << committed_on(compositor, 0);
}

// After a stall, an output announced and taken back in one batch: the saver binds only the
// outputs still there, and covers one that came during the stall too.
TEST_F(ScriptedScale, AnOutputThatGoesBeforeItIsBoundIsPassedOver) {
    ScriptedCompositorOptions options;
    options.outputs = {{1280, 720}};
    start(options, {"--cover"}, "wayland_output_flash");
    if (HasFatalFailure()) {
        return;
    }
    ASSERT_TRUE(serve_until(compositor, covers_every_output, 40)) << committed_on(compositor, 0);
    kill(saver.pid, SIGSTOP);
    flash_scripted_output(compositor);
    add_scripted_output(compositor, {800, 600}, 120);
    serve_for(compositor, 0.2);
    kill(saver.pid, SIGCONT);
    EXPECT_TRUE(serve_until(compositor, covers_every_output, 40)) << committed_on(compositor, 1);
    serve_for(compositor, 0.5);
    EXPECT_TRUE(tool_still_runs(saver)) << file_bytes(saver.errors_path);
}

// A side of 0 leaves the size to the client: the output's, at its pixels.
TEST_F(ScriptedScale, AConfigureOfZeroTakesTheOutputsSize) {
    ScriptedCompositorOptions options;
    options.outputs = {{1280, 720}};
    options.output_scales = {240};
    options.zero_configures = true;
    start(options, {"--cover"}, "wayland_zero_configure");
    if (HasFatalFailure()) {
        return;
    }
    EXPECT_TRUE(commits({0, 1280, 720, 2, -1, -1}))
        << committed_on(compositor, 0) << file_bytes(saver.errors_path);
    EXPECT_TRUE(tool_still_runs(saver)) << file_bytes(saver.errors_path);
}

// A layer surface that the compositor closes is made anew; one that it closes each time it is
// made is made anew ever more slowly, and again as usual once the compositor stops.
TEST_F(ScriptedScale, AClosedLayerSurfaceIsMadeAnewAndAClosingLoopWaits) {
    start({}, {"--wallpaper"}, "wayland_layer_closed");
    if (HasFatalFailure()) {
        return;
    }
    ASSERT_TRUE(serve_until(compositor, covers_every_output, 40));
    close_layer_surfaces(compositor);
    EXPECT_TRUE(serve_until(
        compositor,
        [](const ScriptedCompositor& c) {
            return c.layer_surfaces_made == 2 && covers_every_output(c);
        },
        40))
        << compositor.layer_surfaces_made << " layer surfaces made";

    compositor.options.close_new_layer_surfaces = true;
    close_layer_surfaces(compositor);
    serve_for(compositor, 3);
    compositor.options.close_new_layer_surfaces = false;
    const int made = compositor.layer_surfaces_made;
    // Made anew after 0.2, 0.4, 0.8, 1.6 s: a handful, where a saver that made one at each
    // close would have made thousands.
    EXPECT_GE(made, 4);
    EXPECT_LE(made, 8);
    static int before;
    before = made;
    EXPECT_TRUE(serve_until(
        compositor,
        [](const ScriptedCompositor& c) {
            return c.layer_surfaces_made > before && covers_every_output(c);
        },
        40))
        << compositor.layer_surfaces_made << " layer surfaces made";
    EXPECT_TRUE(tool_still_runs(saver)) << file_bytes(saver.errors_path);
}

}  // namespace
