// PNG files of the frames that the GL reads back, encoded without libpng's per-row pipeline.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The PNG bytes of an 8-bit RGB picture given as 4 bytes a pixel, blue, green, red and one that is
// not written, its rows from the top `stride` bytes apart: the pixels that encode_png
// (image/png_file.h) writes for PixelLayout::Bgrx, in a file no larger. The same pixels always
// give the same bytes.
bool encode_frame_png(const std::uint8_t* bgrx, int width, int height, std::size_t stride,
                      std::vector<std::uint8_t>& bytes, std::string& error);
