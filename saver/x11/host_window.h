// The window the saver draws on and its GL context, through Xlib and GLX: a host's window, the
// root window, or a window of its own. (The toolkit cannot adopt a window that it did not create,
// so none of this goes through it.)
#pragma once

#include <GL/glx.h>
#include <X11/Xlib.h>

#include <string>

#include "saver/options.h"

// glBlitFramebuffer, from GL 3.0 or an extension, found as the GL runs.
using BlitFramebuffer = void (*)(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield,
                                 GLenum);

struct HostWindow {
    Display* display = nullptr;  // the saver's own connection
    Window window = None;
    bool own = false;     // created by the saver, for trying it out
    bool hosted = false;  // a host's window, which the host may destroy at any moment
    int width = 0;
    int height = 0;
    int viewport_width = -1;  // the size that the viewport was last set for
    int viewport_height = -1;
    GLXContext context = nullptr;
    Atom close_request = None;  // the window manager's close message, for a window of its own
    // What the GL draws on: the window itself, or for a host's window a pixmap of the saver's own
    // at the window's size, copied onto the window after each frame.
    GLXDrawable drawable = None;
    XVisualInfo visual{};  // the window's, for the pixmaps
    Window root = None;    // of the window's screen, where the pixmaps are made
    Pixmap frame_pixmap = None;
    int frame_width = 0;
    int frame_height = 0;
    GC copy_context = nullptr;
    BlitFramebuffer blit_framebuffer = nullptr;  // none: the swap copies the pixmap's back
};

// Opens the display named by DISPLAY, finds the window (or creates and maps one of its own) and
// makes a GL context for the window's visual current. Returns 0, or the exit status for the
// failure with a one-line message in `error`: 2 for a window that does not exist, 1 for a display
// that cannot be opened or has no GLX, and for a window whose visual GL cannot draw on.
// From here on, losing the connection to the X server ends the process with a message and
// status 1.
int open_host_window(const SaverOptions& options, HostWindow& host, std::string& error);

// Lets go of the context, the window if it is the saver's own, and the display; also after the
// window or its host has gone.
void close_host_window(HostWindow& host);

// What the events and X errors since the last call amount to. A new size of the window is taken
// on the way.
enum class HostEvents {
    NothingNew,
    WindowGone,      // destroyed by its host
    KeyPressed,      // in a window of the saver's own
    CloseRequested,  // the window manager's close button on a window of the saver's own
    Failed,          // an X error: `error` says which
};
HostEvents take_host_events(HostWindow& host, std::string& error);

// Draws the scene's frame for the window's current size and puts it on the screen. On a host's
// window that has gone, the frame is lost without harm, and take_host_events reports the end.
void show_frame(HostWindow& host);
