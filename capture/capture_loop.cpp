#include "capture/capture_loop.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/freeglut.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glx.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "app/frame.h"
#include "app/scene_state.h"
#include "app/start_up.h"
#include "capture/memory_budget.h"
#include "capture/options.h"
#include "choreography/clock.h"
#include "choreography/random_source.h"
#include "choreography/timeline.h"

namespace {

std::uint64_t simulated_frame = 0;
std::uint64_t frames_per_second = 60;
std::uint32_t random_seed = 1;
int frame_width = 0;
int frame_height = 0;

// Two targets: the GL draws the next frame into one while the other is read back. Frames too
// large for two within their budget (capture/memory_budget.h) get one, drawn and then read.
GLuint framebuffers[2] = {};
GLuint colour_textures[2] = {};
int target_count = 2;
int target_phases[2] = {};
int current_target = 0;
bool drawn_ahead = false;  // the next frame is already in framebuffers[current_target]

// 100-ns ticks: the frame's time, rounded down.
std::uint64_t simulated_ticks() {
    return simulated_frame * 10'000'000u / frames_per_second;
}

// The capture draws every frame itself; the toolkit's loop never runs.
void no_redisplay() {}
void nothing_to_display() {}

bool draw_next_frame(int target, std::string& error) {
    advance_scene(no_redisplay);
    target_phases[target] = scene.phase;  // the phase that the frame's idle step ended in
    ++simulated_frame;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffers[target]);
    draw_frame(frame_width, frame_height);
    // The frame asks for the back buffer, which a framebuffer object does not have: the GL refuses
    // that one command with INVALID_OPERATION and keeps drawing into the object's colour buffer,
    // its draw buffer from the start. Any other error is a failure.
    const GLenum status = glGetError();
    if (status != GL_NO_ERROR && status != GL_INVALID_OPERATION) {
        error = "the GL failed to draw a frame (error " + std::to_string(status) + ")";
        return false;
    }
    glFlush();  // the rasteriser starts on it while the caller goes on
    return true;
}

// Mesa's software rasteriser starts a thread for every core of the machine, and the encoders
// need the same processors: it gets those of default_rasteriser_threads (capture/options.h),
// counted from what the process may use. A setting of the user's stands.
void share_cores_with_the_rasteriser() {
    setenv("LP_NUM_THREADS", std::to_string(default_rasteriser_threads()).c_str(), 0);
}

bool make_targets(std::string& error) {
    GLint largest_texture = 0;
    GLint largest_viewport[2] = {};
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest_texture);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, largest_viewport);
    if (frame_width > largest_texture || frame_height > largest_texture ||
        frame_width > largest_viewport[0] || frame_height > largest_viewport[1]) {
        error = "the GL draws at most " + std::to_string(largest_texture) + " pixels a side";
        return false;
    }
    const std::size_t frame_bytes =
        static_cast<std::size_t>(frame_width) * static_cast<std::size_t>(frame_height) * 4;
    target_count = frames_within(drawn_ahead_budget, frame_bytes, 1, 2);
    glGenFramebuffers(target_count, framebuffers);
    glGenTextures(target_count, colour_textures);
    for (int target = 0; target < target_count; ++target) {
        // Unsized and given as BGRA bytes, the texture gets the window's own layout, blue first;
        // a sized GL_RGBA8 one is kept red first, for which the software rasteriser blends some
        // gradients one or two levels away from what the window shows.
        glBindTexture(GL_TEXTURE_2D, colour_textures[target]);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, frame_width, frame_height, 0, GL_BGRA,
                     GL_UNSIGNED_BYTE, nullptr);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[target]);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                               colour_textures[target], 0);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            error = "the GL cannot draw offscreen at " + std::to_string(frame_width) + "x" +
                    std::to_string(frame_height);
            return false;
        }
    }
    // The window's viewport is the toolkit's; an offscreen target needs its own.
    glViewport(0, 0, frame_width, frame_height);
    // The software rasteriser lays a window out top row first and a framebuffer object bottom
    // row first; with window y flipped, the object is drawn exactly as the window would be (the
    // same pixels on every triangle edge), and it reads back top row first.
    glClipControl(GL_UPPER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    if (glGetError() != GL_NO_ERROR) {
        error = "the GL cannot set up offscreen drawing";
        return false;
    }
    return true;
}

}  // namespace

bool open_capture(int width, int height, int fps, std::uint32_t seed, std::string& error) {
    frames_per_second = static_cast<std::uint64_t>(fps);
    random_seed = seed;
    frame_width = width;
    frame_height = height;

    share_cores_with_the_rasteriser();
    // The toolkit sees no options of ours, only the program's name.
    static char program_name[] = "tamsel-capture";
    char* toolkit_argv[] = {program_name, nullptr};
    int toolkit_argc = 1;
    start_up(&toolkit_argc, toolkit_argv);
    // The window only holds the GL context: it is never drawn, and need not be seen.
    glutIdleFunc(nullptr);
    glutDisplayFunc(nothing_to_display);
    glutHideWindow();
    glutMainLoopEvent();

    if (glutExtensionSupported("GL_ARB_clip_control") == 0) {
        error = "the GL lacks ARB_clip_control, which offscreen frames need";
        return false;
    }
    if (!make_targets(error)) {
        return false;
    }
    restart_capture();
    return true;
}

void restart_capture() {
    set_scene_start_values();
    seed_random(random_seed);  // replaces the calendar seed of start-up
    simulated_frame = 0;
    use_tick_source(simulated_ticks);
    current_target = 0;
    drawn_ahead = false;
}

bool play_frame(std::uint8_t* bgra, int& phase, bool more_follow, std::string& error) {
    const int target = current_target;
    if (!drawn_ahead && !draw_next_frame(target, error)) {
        return false;
    }
    current_target = target_count - 1 - target;
    drawn_ahead = more_follow && target_count == 2;
    if (drawn_ahead && !draw_next_frame(current_target, error)) {
        return false;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffers[target]);
    glReadPixels(0, 0, frame_width, frame_height, GL_BGRA, GL_UNSIGNED_BYTE, bgra);
    phase = target_phases[target];
    if (glGetError() != GL_NO_ERROR) {
        error = "the GL did not hand over a frame's pixels";
        return false;
    }
    return true;
}

void poll_display() {
    Display* connection = glXGetCurrentDisplay();
    if (connection != nullptr) {
        XSync(connection, False);
    }
}

void close_capture() {
    glutExit();
}
