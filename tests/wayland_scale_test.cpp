// The saver on Wayland at the output's own pixels: under headless sway at scale 2, each mode's
// buffers at the device's pixels with a buffer scale of 2, a change of scale followed, a window
// moved to an output of another scale, the frame bit for bit the capture's at that size, and the
// cap on its pixels. What the saver asks of the compositor is read in libwayland's log of its
// requests and events (WAYLAND_DEBUG=client).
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

long channels_differing(const RgbImage& a, const RgbImage& b) {
    if (a.width != b.width || a.height != b.height) {
        return -1;
    }
    long differing = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        differing += a.pixels[i] != b.pixels[i] ? 1 : 0;
    }
    return differing;
}

bool same_picture(const RgbImage& image, const void* context) {
    return channels_differing(image, *static_cast<const RgbImage*>(context)) == 0;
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

// Under the tests' own compositor (tests/wayland_test_compositor.cpp): fractional scales, which
// sway 1.7 lacks, and the faults that it makes happen on command. Its log says what the saver
// commits.
namespace {

bool wait_for_log(const PrivateCompositor& compositor, const std::string& text) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    do {
        if (compositor_log(compositor).find(text) != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < give_up);
    return false;
}

long lines_starting(const std::string& log, const std::string& start) {
    long count = 0;
    for (std::size_t at = 0; at < log.size(); at = log.find('\n', at) + 1) {
        count += log.compare(at, start.size(), start) == 0 ? 1 : 0;
        if (log.find('\n', at) == std::string::npos) {
            break;
        }
    }
    return count;
}

class OwnCompositorScale : public WaylandScale {
  protected:
    void start_own(const std::vector<std::string>& commands) {
        CompositorOptions options;
        options.kind = CompositorKind::Own;
        ASSERT_TRUE(start_private_compositor(options, compositor, error)) << error;
        for (const std::string& command : commands) {
            ASSERT_TRUE(tell_own_compositor(compositor, command)) << command;
        }
    }

    void start_saver(const std::vector<std::string>& options, const std::string& name) {
        std::vector<std::string> command = {TAMSEL_SAVER};
        command.insert(command.end(), options.begin(), options.end());
        saver = start_tool(under_compositor(compositor, command), scratch_folder(name));
        ASSERT_GT(saver.pid, 0);
    }

    std::string log_and_errors() {
        return compositor_log(compositor) + file_bytes(saver.errors_path);
    }
};

// 1.5, then 2 (a whole scale again: the buffer scale, and the viewport unset), then 1.25; and
// a cap at 1.5.
TEST_F(OwnCompositorScale, FractionalScalesAreDrawnAtThePixelsThroughTheViewport) {
    start_own({"output 1920 1080 180"});
    start_saver({"--wallpaper"}, "wayland_fractional");
    if (HasFatalFailure()) {
        return;
    }
    EXPECT_TRUE(wait_for_log(compositor, " 1920x1080 scale 1 view 1280x720\n")) << log_and_errors();
    ASSERT_TRUE(tell_own_compositor(compositor, "scale 1 240"));
    EXPECT_TRUE(wait_for_log(compositor, " 1920x1080 scale 2 view -1x-1\n")) << log_and_errors();
    ASSERT_TRUE(tell_own_compositor(compositor, "scale 1 150"));
    EXPECT_TRUE(wait_for_log(compositor, " 1920x1080 scale 1 view 1536x864\n")) << log_and_errors();
    EXPECT_TRUE(still_running(saver));
    kill(saver.pid, SIGTERM);
    wait_for_tool(saver, 10);

    start_saver({"--cover", "--max-pixels", "1280x1280"}, "wayland_fractional_cap");
    EXPECT_TRUE(wait_for_log(compositor, " 1280x720 scale 1 view 1536x864\n")) << log_and_errors();
}

// After a stall, an output announced and taken back in one batch: the saver binds only the
// outputs still there, and covers one that came during the stall.
TEST_F(OwnCompositorScale, AnOutputThatGoesBeforeItIsBoundIsPassedOver) {
    start_own({"output 1280 720 120"});
    start_saver({"--cover"}, "wayland_output_flash");
    if (HasFatalFailure()) {
        return;
    }
    ASSERT_TRUE(wait_for_log(compositor, "commit 1 1280x720")) << log_and_errors();
    kill(saver.pid, SIGSTOP);
    ASSERT_TRUE(tell_own_compositor(compositor, "flash"));
    ASSERT_TRUE(tell_own_compositor(compositor, "output 800 600 120"));
    kill(saver.pid, SIGCONT);
    // Outputs 2 (gone) and 3.
    EXPECT_TRUE(wait_for_log(compositor, "layer 2 on 3\n")) << log_and_errors();
    EXPECT_TRUE(wait_for_log(compositor, "commit 2 800x600")) << log_and_errors();
    EXPECT_TRUE(still_running(saver)) << log_and_errors();
    EXPECT_EQ(compositor_log(compositor).find(" on 2\n"), std::string::npos) << log_and_errors();
}

// A side of 0 leaves the size to the client: the output's, at its pixels.
TEST_F(OwnCompositorScale, AConfigureOfZeroTakesTheOutputsSize) {
    start_own({"zero on", "output 1280 720 240"});
    start_saver({"--cover"}, "wayland_zero_configure");
    if (HasFatalFailure()) {
        return;
    }
    EXPECT_TRUE(wait_for_log(compositor, "commit 1 1280x720 scale 2 view -1x-1\n"))
        << log_and_errors();
    EXPECT_TRUE(still_running(saver)) << log_and_errors();
}

// A layer surface that the compositor closes is made anew; one that it closes each time it is
// made is made anew ever more slowly, and again as usual once the compositor stops.
TEST_F(OwnCompositorScale, AClosedLayerSurfaceIsMadeAnewAndAClosingLoopWaits) {
    start_own({"output 640 480 120"});
    start_saver({"--wallpaper"}, "wayland_layer_closed");
    if (HasFatalFailure()) {
        return;
    }
    ASSERT_TRUE(wait_for_log(compositor, "commit 1 640x480")) << log_and_errors();
    ASSERT_TRUE(tell_own_compositor(compositor, "close"));
    EXPECT_TRUE(wait_for_log(compositor, "layer 2 on 1\n")) << log_and_errors();
    EXPECT_TRUE(wait_for_log(compositor, "commit 2 640x480")) << log_and_errors();

    ASSERT_TRUE(tell_own_compositor(compositor, "close-new on"));
    ASSERT_TRUE(tell_own_compositor(compositor, "close"));
    std::this_thread::sleep_for(std::chrono::seconds(3));
    ASSERT_TRUE(tell_own_compositor(compositor, "close-new off"));
    const long made = lines_starting(compositor_log(compositor), "layer ");
    // Made anew after 0.2, 0.4, 0.8, 1.6 s: a handful, where a saver that made one at each
    // close would have made thousands.
    EXPECT_GE(made, 3) << log_and_errors();
    EXPECT_LE(made, 8) << log_and_errors();
    EXPECT_TRUE(wait_for_log(compositor, "layer " + std::to_string(made + 1) + " on 1\n"))
        << log_and_errors();
    EXPECT_TRUE(wait_for_log(compositor, "commit " + std::to_string(made + 1) + " 640x480"))
        << log_and_errors();
    EXPECT_TRUE(still_running(saver)) << log_and_errors();
}

}  // namespace
