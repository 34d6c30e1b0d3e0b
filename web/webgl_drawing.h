// The recorded lists drawn through WebGL, as Mesa's fixed-function pipeline draws them.
#pragma once

#include <string>

// Creates the WebGL context on the page's canvas and makes it current: no alpha, depth, stencil,
// antialiasing or dithering; the drawing buffer kept after presenting only when asked. False,
// with the reason, where the browser gives no WebGL.
bool open_webgl(bool keep_drawing_buffer, std::string& error);

// Frames are drawn into a target of their own with the window's rows top first, as the native
// GL lays out a window, so that every triangle edge falls on the same pixels; finishing the
// frame copies it onto the canvas the right way up.
void begin_webgl_frame(int width, int height);
void finish_webgl_frame(int width, int height);

// Waits until the GL has drawn everything asked of it (reads back one pixel).
void wait_for_webgl();
