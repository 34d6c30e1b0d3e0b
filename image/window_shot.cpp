// tamsel-window-shot WINDOW FILE: saves what the X server shows of a window as a PNG; the
// headless run takes its screenshots of the program with it.
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "image/png_file.h"
#include "image/window_image.h"

namespace {

bool x_failed = false;

// X reports a window that is gone or not wholly on the screen as an error, not as a result.
int note_x_error(Display* /*display*/, XErrorEvent* /*event*/) {
    x_failed = true;
    return 0;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "tamsel-window-shot: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tamsel-window-shot WINDOW-ID FILE.png\n");
        return 2;
    }
    char* end = nullptr;
    const Window window = std::strtoul(argv[1], &end, 0);
    if (end == argv[1] || *end != '\0') {
        return fail(std::string("'") + argv[1] + "' is not a window id");
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return fail("cannot open the display");
    }
    XSetErrorHandler(note_x_error);
    XWindowAttributes attributes;
    RgbImage image;
    const bool read =
        XGetWindowAttributes(display, window, &attributes) != 0 && !x_failed &&
        read_window_image(display, window, attributes.width, attributes.height, image) && !x_failed;
    XCloseDisplay(display);
    if (!read) {
        return fail(std::string("cannot read window ") + argv[1]);
    }
    std::string error;
    if (!write_png(argv[2], image, error)) {
        return fail(std::string("cannot write '") + argv[2] + "': " + error);
    }
    return 0;
}
