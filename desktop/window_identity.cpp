/*
 * Gives an X window its class, instance and UTF-8 title, either before it is mapped or by taking a
 * mapped one down and up again.
 */
#include "desktop/window_identity.h"

#include <X11/Xutil.h>

#include <cstring>

void set_window_identity(Display* display, Window window, const char* instance) {
    // Xlib only reads the hint's strings; its fields are not const for older callers' sake.
    XClassHint hint{};
    hint.res_name = const_cast<char*>(instance);
    hint.res_class = const_cast<char*>(window_class);
    XSetClassHint(display, window, &hint);
    // Format 8 makes the length a count of bytes, here without the closing zero.
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(window_title),
                    static_cast<int>(std::strlen(window_title)));
}

void set_mapped_window_identity(Display* display, Window window, const char* instance) {
    XWithdrawWindow(display, window, DefaultScreen(display));
    set_window_identity(display, window, instance);
    XMapWindow(display, window);
    // Xlib buffers requests; the flush sends them now.
    XFlush(display);
}
