// Preloaded into the real tamsel-saver by its tests, to bring about what a host's X server does
// only now and then. A frame is shown by its swap, or on a host's window by the copy of the
// pixmap that it was drawn on. Each is off unless set in the environment:
//   TAMSEL_FAULT_SLOW_FRAME_MS       every frame takes this much longer, after it is shown: frames
//                                    that run past the start of the next one
//   TAMSEL_FAULT_REFUSED_AFTER       after this many frames, one request about the window that
//                                    the X server refuses (BadMatch), the window staying as it is
//   TAMSEL_FAULT_SLOW_EVENT_CHECK_MS a look at the event queue that finds it empty takes this much
//                                    longer, so that a host's DestroyNotify lands in the gap
//                                    between the saver's event check and its frame
//   TAMSEL_FAULT_WATCH_SWAPS         not a fault but a witness: a swap, by which the GL draws on a
//                                    window, on a window that no longer exists is reported on
//                                    standard error
//   TAMSEL_FAULT_WATCH_CLEAN_UP      a witness too: each context destroyed, window destroyed and
//                                    display closed is reported on standard error, in order
//   TAMSEL_FAULT_WATCH_ALARM         a witness too: each alarm set, by which the saver times its
//                                    clean-up, is reported on standard error
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <dlfcn.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

long setting(const char* name) {
    const char* text = std::getenv(name);
    return text != nullptr ? std::strtol(text, nullptr, 10) : 0;
}

void pause_ms(long milliseconds) {
    if (milliseconds > 0) {
        const timespec pause = {milliseconds / 1000, milliseconds % 1000 * 1'000'000};
        nanosleep(&pause, nullptr);
    }
}

template <typename Function>
Function next_definition(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// After each frame that is shown on `window`.
void frame_shown(Display* display, Window window) {
    static const long slow_ms = setting("TAMSEL_FAULT_SLOW_FRAME_MS");
    static long frames_to_refusal = setting("TAMSEL_FAULT_REFUSED_AFTER");
    pause_ms(slow_ms);
    if (frames_to_refusal > 0 && --frames_to_refusal == 0) {
        // A window cannot become its own child.
        XReparentWindow(display, window, window, 0, 0);
    }
}

}  // namespace

extern "C" void glXSwapBuffers(Display* display, GLXDrawable drawable) {
    static const auto swap = next_definition<void (*)(Display*, GLXDrawable)>("glXSwapBuffers");
    static const bool watch = setting("TAMSEL_FAULT_WATCH_SWAPS") != 0;
    XWindowAttributes attributes;
    if (watch && XGetWindowAttributes(display, drawable, &attributes) == 0) {
        char message[96];
        const int length = std::snprintf(message, sizeof message,
                                         "a frame on window 0x%lx, which no longer exists\n",
                                         static_cast<unsigned long>(drawable));
        const ssize_t written = write(STDERR_FILENO, message, static_cast<std::size_t>(length));
        static_cast<void>(written);
    }
    swap(display, drawable);
    frame_shown(display, drawable);
}

extern "C" int XCopyArea(Display* display, Drawable from, Drawable to, GC context, int from_x,
                         int from_y, unsigned width, unsigned height, int to_x, int to_y) {
    static const auto copy = next_definition<int (*)(Display*, Drawable, Drawable, GC, int, int,
                                                     unsigned, unsigned, int, int)>("XCopyArea");
    const int result = copy(display, from, to, context, from_x, from_y, width, height, to_x, to_y);
    frame_shown(display, to);
    return result;
}

extern "C" int XPending(Display* display) {
    static const auto pending = next_definition<int (*)(Display*)>("XPending");
    static const long slow_ms = setting("TAMSEL_FAULT_SLOW_EVENT_CHECK_MS");
    const int count = pending(display);
    if (count == 0) {
        pause_ms(slow_ms);
    }
    return count;
}

namespace {

void report_clean_up(const char* what, unsigned long id) {
    static const bool watch = setting("TAMSEL_FAULT_WATCH_CLEAN_UP") != 0;
    if (watch) {
        char message[64];
        const int length = std::snprintf(message, sizeof message, "%s 0x%lx\n", what, id);
        const ssize_t written = write(STDERR_FILENO, message, static_cast<std::size_t>(length));
        static_cast<void>(written);
    }
}

}  // namespace

extern "C" void glXDestroyContext(Display* display, GLXContext context) {
    static const auto destroy =
        next_definition<void (*)(Display*, GLXContext)>("glXDestroyContext");
    destroy(display, context);
    report_clean_up("destroyed context", 0);
}

extern "C" int XDestroyWindow(Display* display, Window window) {
    static const auto destroy = next_definition<int (*)(Display*, Window)>("XDestroyWindow");
    const int result = destroy(display, window);
    XSync(display, False);
    report_clean_up("destroyed window", window);
    return result;
}

extern "C" int XCloseDisplay(Display* display) {
    static const auto close_display = next_definition<int (*)(Display*)>("XCloseDisplay");
    const int result = close_display(display);
    report_clean_up("closed display", 0);
    return result;
}

namespace {

using Alarm = unsigned (*)(unsigned);

// Found as the library loads: the saver sets its alarm inside a signal handler, where neither
// dlsym nor getenv may be called.
Alarm next_alarm = nullptr;
bool watch_alarm = false;

__attribute__((constructor)) void find_alarm() {
    next_alarm = next_definition<Alarm>("alarm");
    watch_alarm = setting("TAMSEL_FAULT_WATCH_ALARM") != 0;
}

}  // namespace

extern "C" unsigned alarm(unsigned seconds) {
    if (watch_alarm && seconds != 0) {
        static const char message[] = "alarm set\n";
        const ssize_t written = write(STDERR_FILENO, message, sizeof message - 1);
        static_cast<void>(written);
    }
    return next_alarm(seconds);
}
