// The saver's frame against the program's: the same state, drawn once through the saver's own
// window, context and frame code into an Xlib window that the test creates, and once through the
// program's display callback into the program's toolkit window, as the X server shows them,
// through two cycles and at every window size.
#include <gtest/gtest.h>

#include <GL/freeglut.h>
#include <GL/glx.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <sstream>
#include <string>
#include <thread>

#include "app/frame.h"
#include "app/scene_state.h"
#include "app/start_up.h"
#include "choreography/clock.h"
#include "choreography/random_source.h"
#include "choreography/timeline.h"
#include "image/window_image.h"
#include "saver/x11/host_window.h"
#include "tests/image_compare.h"

namespace {

// The scene plays on a simulated clock at 60 frames a second, as the capture tool's does.
std::uint64_t simulated_frame = 0;

std::uint64_t simulated_ticks() {
    return simulated_frame * 10'000'000u / 60u;
}

void no_redisplay() {}

struct GlTarget {
    Display* display = nullptr;
    GLXDrawable drawable = 0;
    GLXContext context = nullptr;
};

constexpr int host_left = 640;  // the program's window lies at (0, 0), the host's beside it

class SaverFrames : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The program as its start-up makes it: the toolkit, its window and its lists.
        static char name[] = "tamsel";
        char* argv[] = {name, nullptr};
        int argc = 1;
        start_up(&argc, argv);
        program = {glXGetCurrentDisplay(), glXGetCurrentDrawable(), glXGetCurrentContext()};
        program_lists = scene;
        glutPositionWindow(0, 0);
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
    }

    static void TearDownTestSuite() {
        if (display != nullptr) {
            XCloseDisplay(display);
        }
    }

    void TearDown() override {
        close_host_window(saver);
        if (host_window != None) {
            XDestroyWindow(display, host_window);
            XSync(display, False);
        }
    }

    // The host's window on the visual, beside the program's, handed to the saver by its id; the
    // saver makes its context for it and compiles its lists there, as it starts.
    void open_saver_on(VisualID visual_id) {
        XVisualInfo wanted{};
        wanted.visualid = visual_id;
        int count = 0;
        XVisualInfo* visual = XGetVisualInfo(display, VisualIDMask, &wanted, &count);
        ASSERT_NE(visual, nullptr);
        const Window root = DefaultRootWindow(display);
        XSetWindowAttributes settings{};
        settings.colormap = XCreateColormap(display, root, visual->visual, AllocNone);
        host_window =
            XCreateWindow(display, root, host_left, 0, 640, 480, 0, visual->depth, InputOutput,
                          visual->visual, CWColormap | CWBorderPixel, &settings);
        XFree(visual);
        XMapWindow(display, host_window);
        XSync(display, False);
        SaverOptions options;
        options.target = Target::GivenWindow;
        options.window_id = host_window;
        options.window_source = "the test";
        std::string error;
        ASSERT_EQ(open_host_window(options, saver, error), 0) << error;
        compile_scene();
        // The contexts number their lists alike, so one scene calls the same lists in each.
        ASSERT_EQ(scene.core_list, program_lists.core_list);
        ASSERT_EQ(scene.plume_list_even, program_lists.plume_list_even);
    }

    // The start values, the clock at 0 and the camera paths of seed 1.
    static void restart_scene() {
        simulated_frame = 0;
        use_tick_source(simulated_ticks);
        seed_random(1);
        set_scene_start_values();
    }

    // Both windows at the size, each as its front end learns of it: the program's through the
    // toolkit, whose default reshape sets the viewport once it has seen the new size, the saver's
    // from the events on its own connection.
    void resize_both(int width, int height) {
        glXMakeCurrent(program.display, program.drawable, program.context);
        glutReshapeWindow(width, height);
        XResizeWindow(display, host_window, static_cast<unsigned>(width),
                      static_cast<unsigned>(height));
        XSync(display, False);
        for (int i = 0;
             i < 10000 && !(program_viewport_is(width, height) &&
                            whole_on_screen(program.display, program.drawable, 0, width, height) &&
                            whole_on_screen(display, host_window, host_left, width, height));
             ++i) {
            glutMainLoopEvent();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(program_viewport_is(width, height)) << width << " x " << height;
        std::string error;
        for (int i = 0; i < 10000 && (saver.width != width || saver.height != height); ++i) {
            ASSERT_EQ(take_host_events(saver, error), HostEvents::NothingNew) << error;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(saver.width, width);
        ASSERT_EQ(saver.height, height);
    }

    static bool program_viewport_is(int width, int height) {
        glXMakeCurrent(program.display, program.drawable, program.context);
        GLint viewport[4] = {};
        glGetIntegerv(GL_VIEWPORT, viewport);
        return viewport[0] == 0 && viewport[1] == 0 && viewport[2] == width &&
               viewport[3] == height;
    }

    static bool whole_on_screen(Display* on, Window window, int left, int width, int height) {
        XWindowAttributes attributes;
        return XGetWindowAttributes(on, window, &attributes) != 0 &&
               attributes.map_state == IsViewable && attributes.x == left && attributes.y == 0 &&
               attributes.width == width && attributes.height == height;
    }

    static RgbImage program_frame(int width, int height) {
        glXMakeCurrent(program.display, program.drawable, program.context);
        on_display();
        glFinish();
        XSync(program.display, False);
        return shown(program.drawable, width, height);
    }

    RgbImage saver_frame(int width, int height) {
        glXMakeCurrent(saver.display, saver.drawable, saver.context);
        show_frame(saver);
        glFinish();
        XSync(saver.display, False);
        return shown(saver.window, width, height);
    }

    // What the X server shows of the window, read on the test's own connection.
    static RgbImage shown(Window window, int width, int height) {
        RgbImage image;
        EXPECT_TRUE(read_window_image(display, window, width, height, image));
        return image;
    }

    // Plays two cycles (every phase, both plumes, the second cycle's random camera path) and
    // hands every twelfth frame, drawn by both at one size after another, to `compare`; returns
    // how many of them showed the scene.
    template <typename Compare>
    int play_and_compare(Compare compare) {
        struct Size {
            int width, height;
        };
        // Wide, tall, odd, square and the least; each no wider than half the screen.
        const Size sizes[] = {{640, 480}, {480, 640}, {257, 129}, {600, 600}, {1, 1}};
        restart_scene();
        int lit_frames = 0;
        for (int frame = 0; frame < 2 * 240; ++frame) {
            advance_scene(no_redisplay);
            ++simulated_frame;
            if (frame % 12 != 5) {
                continue;
            }
            const Size size = sizes[(frame / 12) % 5];
            resize_both(size.width, size.height);
            const RgbImage expected = program_frame(size.width, size.height);
            const RgbImage actual = saver_frame(size.width, size.height);
            std::ostringstream what;
            what << "frame " << frame << " at " << size.width << " x " << size.height << " (phase "
                 << scene.phase << ")";
            compare(expected, actual, what.str());
            lit_frames += std::any_of(expected.pixels.begin(), expected.pixels.end(),
                                      [](std::uint8_t channel) { return channel != 0; });
        }
        return lit_frames;
    }

    static GlTarget program;
    static SceneState program_lists;
    static Display* display;
    HostWindow saver;
    Window host_window = None;
};

GlTarget SaverFrames::program;
SceneState SaverFrames::program_lists;
Display* SaverFrames::display = nullptr;

// Where two pictures of the same size differ: how many pixels, and the first of them.
std::string differences(const RgbImage& expected, const RgbImage& actual) {
    int count = 0;
    std::ostringstream first;
    for (int y = 0; y < expected.height; ++y) {
        for (int x = 0; x < expected.width; ++x) {
            const std::size_t at = pixel_offset(expected, x, y);
            if (std::equal(&expected.pixels[at], &expected.pixels[at] + 3, &actual.pixels[at])) {
                continue;
            }
            if (count++ == 0) {
                first << "; the first at (" << x << ", " << y << "): the program's "
                      << int{expected.pixels[at]} << "," << int{expected.pixels[at + 1]} << ","
                      << int{expected.pixels[at + 2]} << ", the saver's " << int{actual.pixels[at]}
                      << "," << int{actual.pixels[at + 1]} << "," << int{actual.pixels[at + 2]};
            }
        }
    }
    return std::to_string(count) + " pixels differ" + first.str();
}

// Two cycles make 40 compared frames, of which only the four or so at 1 x 1 pixel and the first
// may be all black.
constexpr int fewest_lit_frames = 30;

TEST_F(SaverFrames, OnTheProgramsVisualEqualItsFramesPixelForPixel) {
    XWindowAttributes program_window;
    ASSERT_NE(XGetWindowAttributes(display, program.drawable, &program_window), 0);
    open_saver_on(XVisualIDFromVisual(program_window.visual));
    ASSERT_FALSE(HasFatalFailure());
    const int lit = play_and_compare(
        [](const RgbImage& expected, const RgbImage& actual, const std::string& what) {
            ASSERT_EQ(expected.pixels.size(), actual.pixels.size()) << what;
            EXPECT_TRUE(expected.pixels == actual.pixels)
                << what << ": " << differences(expected, actual);
        });
    EXPECT_GE(lit, fewest_lit_frames);
}

// xscreensaver hands its hacks a window on the screen's default visual, which on Mesa has a depth
// and stencil buffer that the program's visual lacks. With one, llvmpipe rounds a level or two
// differently here and there where translucent layers overlap (an alpha channel alone changes
// nothing); the frames stay within the tolerance of the golden frames.
TEST_F(SaverFrames, OnTheScreensDefaultVisualMatchItsFramesWithinRounding) {
    open_saver_on(XVisualIDFromVisual(DefaultVisual(display, DefaultScreen(display))));
    ASSERT_FALSE(HasFatalFailure());
    const int lit = play_and_compare(
        [](const RgbImage& expected, const RgbImage& actual, const std::string& what) {
            const ImageDifference difference = compare_images(expected, actual);
            EXPECT_TRUE(within_tolerance(difference)) << what << ": " << describe(difference);
            EXPECT_LE(difference.largest_difference, 2) << what;
        });
    EXPECT_GE(lit, fewest_lit_frames);
}

}  // namespace
