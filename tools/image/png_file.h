// PNG files in and out, through libpng.
#pragma once

#include <string>

#include "tools/image/rgb_image.h"

// Writes the picture as an 8-bit RGB PNG. The same picture always gives the same bytes: libpng
// writes no time or other varying chunk. On failure no file is left behind and `error` says why.
bool write_png(const std::string& path, const RgbImage& image, std::string& error);

// Reads any PNG, converted to 8-bit RGB on black.
bool read_png(const std::string& path, RgbImage& image, std::string& error);
