#include "desktop/window_identity.h"

#include <X11/Xutil.h>

#include <cstring>
#include <string>

void set_window_identity(Display* display, Window window, const char* instance) {
    std::string instance_name = instance;
    std::string class_name = window_class;
    XClassHint hint{};
    hint.res_name = instance_name.data();
    hint.res_class = class_name.data();
    XSetClassHint(display, window, &hint);
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(window_title),
                    static_cast<int>(std::strlen(window_title)));
}

void set_mapped_window_identity(Display* display, Window window, const char* instance) {
    XWithdrawWindow(display, window, DefaultScreen(display));
    set_window_identity(display, window, instance);
    XMapWindow(display, window);
    XFlush(display);
}
