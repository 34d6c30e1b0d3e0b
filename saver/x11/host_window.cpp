#include "saver/x11/host_window.h"

#include <GL/gl.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/frame.h"
#include "command_line/arguments.h"
#include "desktop/window_identity.h"

namespace {

// Xlib reports errors to one handler for the whole process, long after the request that caused
// them; the first one is kept until the saver looks. After its host has destroyed the window every
// request about it fails, and that is an ending, not a fault: nothing is printed.
bool error_seen = false;
XErrorEvent first_error{};

int note_x_error(Display* /*display*/, XErrorEvent* event) {
    if (!error_seen) {
        error_seen = true;
        first_error = *event;
    }
    return 0;
}

// Xlib exits when this returns; it must not return, and the toolkit's exit handler would only
// touch its own connection to the same dead server.
int end_on_lost_server(Display* /*display*/) {
    static const char message[] = "tamsel-saver: lost the connection to the X server\n";
    const ssize_t written = write(STDERR_FILENO, message, sizeof message - 1);
    static_cast<void>(written);
    _exit(1);
}

std::string hexadecimal(unsigned long id) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%lx", id);
    return text;
}

std::string describe_error(Display* display, const XErrorEvent& event) {
    char text[256] = "";
    XGetErrorText(display, event.error_code, text, sizeof text);
    return "X error: " + std::string(text) + " in request " +
           std::to_string(static_cast<int>(event.request_code)) + " on " +
           hexadecimal(event.resourceid);
}

// Whether the window still exists, after every request so far has been answered.
bool window_exists(Display* display, Window window) {
    XWindowAttributes attributes;
    const bool exists = XGetWindowAttributes(display, window, &attributes) != 0;
    XSync(display, False);
    error_seen = false;
    return exists;
}

bool has_glx(Display* display, std::string& error) {
    if (glXQueryExtension(display, nullptr, nullptr)) {
        return true;
    }
    error = "display " + quoted(DisplayString(display)) + " has no GLX, which GL needs";
    return false;
}

// Whether GL draws on the visual: RGBA and double-buffered, since the frame goes to the back
// buffer and is put on the screen by the swap.
bool can_draw_on(Display* display, XVisualInfo* visual) {
    int use_gl = 0;
    int rgba = 0;
    int double_buffer = 0;
    return glXGetConfig(display, visual, GLX_USE_GL, &use_gl) == 0 && use_gl != 0 &&
           glXGetConfig(display, visual, GLX_RGBA, &rgba) == 0 && rgba != 0 &&
           glXGetConfig(display, visual, GLX_DOUBLEBUFFER, &double_buffer) == 0 &&
           double_buffer != 0;
}

// A window for trying the saver out: 640 x 480, or the whole screen, with a visual of the
// program's kind (double-buffered RGBA), titled as the program's; it takes keys and the close
// button.
XVisualInfo* create_own_window(const SaverOptions& options, HostWindow& host, std::string& error) {
    Display* display = host.display;
    const int screen = DefaultScreen(display);
    int wanted[] = {GLX_RGBA, GLX_DOUBLEBUFFER, None};
    XVisualInfo* visual = glXChooseVisual(display, screen, wanted);
    if (visual == nullptr) {
        error = "the display has no double-buffered RGBA visual for GL";
        return nullptr;
    }
    const Window root = RootWindow(display, screen);
    const int width = options.fullscreen ? DisplayWidth(display, screen) : 640;
    const int height = options.fullscreen ? DisplayHeight(display, screen) : 480;
    XSetWindowAttributes settings{};
    settings.colormap = XCreateColormap(display, root, visual->visual, AllocNone);
    settings.background_pixel = BlackPixel(display, screen);
    settings.border_pixel = 0;
    settings.event_mask = KeyPressMask | StructureNotifyMask;
    host.window =
        XCreateWindow(display, root, 0, 0, static_cast<unsigned>(width),
                      static_cast<unsigned>(height), 0, visual->depth, InputOutput, visual->visual,
                      CWColormap | CWBackPixel | CWBorderPixel | CWEventMask, &settings);
    host.own = true;
    XStoreName(display, host.window, window_title);
    set_window_identity(display, host.window, "tamsel-saver");
    host.close_request = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, host.window, &host.close_request, 1);
    if (options.fullscreen) {
        // Asked of the window manager before mapping; without one the window fills the screen
        // by its size alone.
        Atom full_screen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
        XChangeProperty(display, host.window, XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM,
                        32, PropModeReplace, reinterpret_cast<unsigned char*>(&full_screen), 1);
    }
    XMapWindow(display, host.window);
    host.width = width;
    host.height = height;
    return visual;
}

// The host's window: it must exist, and GL must draw on its visual. It is watched for its size
// and its end, and for nothing else: keys and the pointer are the host's.
XVisualInfo* adopt_window(Window window, const std::string& named, HostWindow& host,
                          std::string& error, int& status) {
    Display* display = host.display;
    host.window = window;
    XSelectInput(display, window, StructureNotifyMask);
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) == 0) {
        XSync(display, False);
        error_seen = false;
        error = "no window " + hexadecimal(window) + " (" + named + ") on display " +
                quoted(DisplayString(display));
        status = 2;
        return nullptr;
    }
    status = 1;
    if (!has_glx(display, error)) {
        return nullptr;
    }
    host.width = attributes.width;
    host.height = attributes.height;
    if (attributes.c_class == InputOnly) {
        error = "window " + hexadecimal(window) + " is input-only: GL cannot draw on it";
        return nullptr;
    }
    host.root = attributes.root;
    XVisualInfo wanted{};
    wanted.visualid = XVisualIDFromVisual(attributes.visual);
    wanted.screen = XScreenNumberOfScreen(attributes.screen);
    int count = 0;
    XVisualInfo* visual = XGetVisualInfo(display, VisualIDMask | VisualScreenMask, &wanted, &count);
    if (visual == nullptr || !can_draw_on(display, visual)) {
        error = "GL cannot draw on window " + hexadecimal(window) + ": its visual " +
                hexadecimal(wanted.visualid) + " is not double-buffered RGBA for GL";
        if (visual != nullptr) {
            XFree(visual);
        }
        return nullptr;
    }
    return visual;
}

// Mesa's software rasteriser asks the X server for the size of what it draws on without
// checking the answer: for a window already destroyed it takes whatever was in memory for a
// size, which can crash it. A host may destroy its window at any moment, and holding the server
// while drawing would freeze every other client whenever the saver is stopped. So on a host's
// window the GL draws on a pixmap of the saver's own, made on the screen's root window, which
// nobody else can destroy; the frame is copied onto the window, and a copy onto a window that
// has gone fails harmlessly (an X error that follows its DestroyNotify).
bool make_frame_pixmap(HostWindow& host, int width, int height) {
    Display* display = host.display;
    width = std::max(width, 1);
    height = std::max(height, 1);
    const Pixmap pixmap =
        XCreatePixmap(display, host.root, static_cast<unsigned>(width),
                      static_cast<unsigned>(height), static_cast<unsigned>(host.visual.depth));
    // One too large for the server's memory is refused (BadAlloc, which take_host_events then
    // reports), and the GL must not be handed it: it would take a size from nowhere again.
    Window root = None;
    int x = 0;
    int y = 0;
    unsigned made_width = 0;
    unsigned made_height = 0;
    unsigned border = 0;
    unsigned depth = 0;
    if (XGetGeometry(display, pixmap, &root, &x, &y, &made_width, &made_height, &border, &depth) ==
        0) {
        return false;
    }
    const GLXPixmap drawable = glXCreateGLXPixmap(display, &host.visual, pixmap);
    if (drawable == None || !glXMakeCurrent(display, drawable, host.context)) {
        if (drawable != None) {
            glXDestroyGLXPixmap(display, drawable);
        }
        XFreePixmap(display, pixmap);
        return false;
    }
    if (host.drawable != None) {
        glXDestroyGLXPixmap(display, host.drawable);
        XFreePixmap(display, host.frame_pixmap);
    }
    host.drawable = drawable;
    host.frame_pixmap = pixmap;
    host.frame_width = width;
    host.frame_height = height;
    if (host.copy_context == nullptr) {
        XGCValues values{};
        values.graphics_exposures = False;
        host.copy_context = XCreateGC(display, pixmap, GCGraphicsExposures, &values);
    }
    return true;
}

// The scene draws on the back buffer, and a swap puts it on the screen; but a swap does nothing
// on a pixmap, whose front is the pixmap itself. The back buffer is copied there instead, as it
// is: a blit is exact and, unlike drawing, neither blended nor clipped by the scene's settings.
// Mesa's swap of a pixmap does the same, should the GL have no blit.
void put_on_front(HostWindow& host) {
    if (host.blit_framebuffer == nullptr) {
        glXSwapBuffers(host.display, host.drawable);
        return;
    }
    glReadBuffer(GL_BACK);
    glDrawBuffer(GL_FRONT);
    host.blit_framebuffer(0, 0, host.frame_width, host.frame_height, 0, 0, host.frame_width,
                          host.frame_height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
}

BlitFramebuffer find_blit_framebuffer() {
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    const char* found = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    const std::string extensions = found != nullptr ? std::string(" ") + found + " " : "";
    const char* name = nullptr;
    if ((version != nullptr && std::atoi(version) >= 3) ||
        extensions.find(" GL_ARB_framebuffer_object ") != std::string::npos) {
        name = "glBlitFramebuffer";
    } else if (extensions.find(" GL_EXT_framebuffer_blit ") != std::string::npos) {
        name = "glBlitFramebufferEXT";
    }
    return name == nullptr ? nullptr
                           : reinterpret_cast<BlitFramebuffer>(
                                 glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
}

}  // namespace

int open_host_window(const SaverOptions& options, HostWindow& host, std::string& error) {
    host = HostWindow{};
    host.display = XOpenDisplay(nullptr);
    if (host.display == nullptr) {
        const char* name = XDisplayName(nullptr);
        error = *name == '\0' ? std::string("no display: DISPLAY is not set")
                              : "cannot open display " + quoted(name);
        return 1;
    }
    XSetErrorHandler(note_x_error);
    XSetIOErrorHandler(end_on_lost_server);
    error_seen = false;

    Display* display = host.display;
    XVisualInfo* visual = nullptr;
    int status = 1;
    switch (options.target) {
        case Target::OwnWindow:
            visual = has_glx(display, error) ? create_own_window(options, host, error) : nullptr;
            break;
        case Target::Root:
            visual =
                adopt_window(DefaultRootWindow(display), "the root window", host, error, status);
            break;
        case Target::GivenWindow:
            visual = adopt_window(options.window_id, std::string("from ") + options.window_source,
                                  host, error, status);
            host.hosted = true;
            break;
        case Target::Cover:
        case Target::Wallpaper:
            error = "the layers are Wayland's: X has no cover or wallpaper of the saver's";
            break;
    }
    if (visual == nullptr) {
        return status;
    }
    host.context = glXCreateContext(display, visual, nullptr, True);
    host.visual = *visual;
    XFree(visual);
    if (host.context != nullptr && !host.hosted) {
        host.drawable = host.window;
    }
    if (host.context == nullptr ||
        !(host.hosted ? make_frame_pixmap(host, host.width, host.height)
                      : glXMakeCurrent(display, host.drawable, host.context))) {
        error = "cannot make a GL context current on window " + hexadecimal(host.window);
        return 1;
    }
    if (host.hosted) {
        host.blit_framebuffer = find_blit_framebuffer();
    }
    XSync(display, False);
    if (error_seen) {
        const bool gone = !window_exists(display, host.window);
        error = gone ? "window " + hexadecimal(host.window) + " went away while starting"
                     : describe_error(display, first_error);
        return gone ? 2 : 1;
    }
    return 0;
}

void close_host_window(HostWindow& host) {
    if (host.display == nullptr) {
        return;
    }
    if (host.context != nullptr) {
        glXMakeCurrent(host.display, None, nullptr);
        glXDestroyContext(host.display, host.context);
    }
    if (host.frame_pixmap != None) {
        glXDestroyGLXPixmap(host.display, host.drawable);
        XFreePixmap(host.display, host.frame_pixmap);
    }
    if (host.copy_context != nullptr) {
        XFreeGC(host.display, host.copy_context);
    }
    if (host.own) {
        XDestroyWindow(host.display, host.window);
    }
    XCloseDisplay(host.display);
    host = HostWindow{};
}

HostEvents take_host_events(HostWindow& host, std::string& error) {
    HostEvents result = HostEvents::NothingNew;
    while (result == HostEvents::NothingNew && XPending(host.display) > 0) {
        XEvent event;
        XNextEvent(host.display, &event);
        switch (event.type) {
            case ConfigureNotify:
                if (event.xconfigure.window == host.window) {
                    host.width = event.xconfigure.width;
                    host.height = event.xconfigure.height;
                }
                break;
            case DestroyNotify:
                if (event.xdestroywindow.window == host.window) {
                    result = HostEvents::WindowGone;
                }
                break;
            case KeyPress:
                // Only a window of the saver's own asks for keys.
                result = HostEvents::KeyPressed;
                break;
            case ClientMessage:
                if (host.own && static_cast<Atom>(event.xclient.data.l[0]) == host.close_request) {
                    result = HostEvents::CloseRequested;
                }
                break;
            default:
                break;
        }
    }
    // The server reports the window's end before any error of a request about it that came
    // later, so an error with no DestroyNotify before it is a fault of its own.
    if (result == HostEvents::NothingNew && error_seen) {
        error = describe_error(host.display, first_error);
        result = HostEvents::Failed;
    }
    return result;
}

void show_frame(HostWindow& host) {
    if (host.hosted && (host.width != host.frame_width || host.height != host.frame_height) &&
        !make_frame_pixmap(host, host.width, host.height)) {
        // Keeps the pixmap that it has: the frame shows the part that fits.
        host.width = host.frame_width;
        host.height = host.frame_height;
    }
    // The viewport is the front end's to set: the toolkit's default does it for the program.
    if (host.width != host.viewport_width || host.height != host.viewport_height) {
        glViewport(0, 0, host.width, host.height);
        host.viewport_width = host.width;
        host.viewport_height = host.height;
    }
    draw_frame(host.width, host.height);
    if (!host.hosted) {
        glXSwapBuffers(host.display, host.window);
        return;
    }
    // The GL's drawing on the pixmap is done before the X server copies it.
    put_on_front(host);
    // The GL's drawing on the pixmap is done before the X server copies it.
    glXWaitGL();
    XCopyArea(host.display, host.frame_pixmap, host.window, host.copy_context, 0, 0,
              static_cast<unsigned>(host.frame_width), static_cast<unsigned>(host.frame_height), 0,
              0);
    XFlush(host.display);
}
