// What the X server shows of a window: the pixels a screenshot of it would hold.
#pragma once

#include <X11/Xlib.h>

#include "image/rgb_image.h"

// Reads the window's top left width x height pixels. The window must be mapped, uncovered and
// lie wholly on its screen, as X requires; the caller handles X's error otherwise.
bool read_window_image(Display* display, Window window, int width, int height, RgbImage& image);
