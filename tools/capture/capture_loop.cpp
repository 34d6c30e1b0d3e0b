#include "tools/capture/capture_loop.h"

#include <GL/freeglut.h>
#include <GL/glx.h>

#include <chrono>
#include <thread>

#include "app/frame.h"
#include "app/scene_state.h"
#include "app/start_up.h"
#include "choreography/clock.h"
#include "choreography/random_source.h"
#include "choreography/timeline.h"
#include "tools/image/window_image.h"

namespace {

std::uint64_t simulated_frame = 0;
std::uint64_t frames_per_second = 60;
int window_status = GLUT_HIDDEN;
int window_width = 0;
int window_height = 0;

// 100-ns ticks: the frame's time, rounded down.
std::uint64_t simulated_ticks() {
    return simulated_frame * 10'000'000u / frames_per_second;
}

void note_window_status(int status) {
    window_status = status;
}

bool window_ready() {
    return window_status == GLUT_FULLY_RETAINED && glutGet(GLUT_WINDOW_WIDTH) == window_width &&
           glutGet(GLUT_WINDOW_HEIGHT) == window_height;
}

}  // namespace

bool open_capture(int width, int height, int fps, std::uint32_t seed, std::string& error) {
    simulated_frame = 0;
    frames_per_second = static_cast<std::uint64_t>(fps);
    window_width = width;
    window_height = height;
    use_tick_source(simulated_ticks);

    // The toolkit sees no options of ours, only the program's name.
    static char program_name[] = "tamsel-capture";
    char* toolkit_argv[] = {program_name, nullptr};
    int toolkit_argc = 1;
    start_up(&toolkit_argc, toolkit_argv);
    seed_random(seed);  // replaces the calendar seed; start-up draws nothing

    const int screen_width = glutGet(GLUT_SCREEN_WIDTH);
    const int screen_height = glutGet(GLUT_SCREEN_HEIGHT);
    if (width > screen_width || height > screen_height) {
        error = "a " + std::to_string(width) + "x" + std::to_string(height) +
                " window does not fit on the " + std::to_string(screen_width) + "x" +
                std::to_string(screen_height) + " screen of the display";
        return false;
    }
    // X reads a window only while all of it lies on the screen and nothing covers it.
    glutWindowStatusFunc(note_window_status);
    glutPositionWindow(0, 0);
    glutReshapeWindow(width, height);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!window_ready()) {
        if (std::chrono::steady_clock::now() > give_up) {
            error = "the window did not show whole at " + std::to_string(width) + "x" +
                    std::to_string(height) + " within 20 s";
            return false;
        }
        glutMainLoopEvent();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool play_frame(RgbImage& image, int& phase, std::string& error) {
    // The toolkit's loop would call these two in turn; called here directly, each frame is drawn
    // exactly once, whatever the toolkit's event handling would schedule.
    on_idle();
    on_display();
    glFinish();
    phase = scene.phase;  // the frame belongs to the phase that its idle call ended in
    ++simulated_frame;
    if (!read_window_image(glXGetCurrentDisplay(), glXGetCurrentDrawable(), window_width,
                           window_height, image)) {
        error = "the X server did not hand over the window's pixels";
        return false;
    }
    return true;
}

void close_capture() {
    glutExit();
}
