// The recorded lists drawn through WebGL, as Mesa's fixed-function pipeline draws them.
#pragma once

#include <string>

// How a frame reaches the canvas. Frames are drawn with the window's rows top first, as the
// native GL lays out a window, so that every triangle edge falls on the same pixels. Copied,
// a frame is drawn into a target of its own and copied onto the canvas the right way up, so that
// the canvas's own pixels are the picture; turned over on the screen, it is drawn straight into
// the canvas, which the page shows mirrored, for some 40 % more frames a second.
enum class FrameTransfer { Copied, TurnedOverOnScreen };

// Creates the WebGL context on the page's canvas and makes it current: no alpha, depth, stencil,
// antialiasing or dithering; the drawing buffer kept after presenting only when asked. False,
// with the reason, where the browser gives no WebGL.
bool open_webgl(FrameTransfer transfer, bool keep_drawing_buffer, std::string& error);

// After the browser gives back the context that it took away, whose objects are then all gone:
// the programs, buffers and target made anew, and each list's vertices sent again when it is next
// drawn. The GL's other state (blending) is the caller's to set again.
void rebuild_webgl();

void begin_webgl_frame(int width, int height);
void finish_webgl_frame(int width, int height);

// Waits until the GL has drawn everything asked of it.
void wait_for_webgl();
