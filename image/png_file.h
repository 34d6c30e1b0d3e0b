// PNG files in and out, through libpng.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/rgb_image.h"

// How the pixels handed to encode_png lie in memory: 3 bytes red, green, blue, or 4 bytes blue,
// green, red and one that is not written (as the GL reads frames back).
enum class PixelLayout { Rgb, Bgrx };

// The PNG bytes of an 8-bit RGB picture whose rows, from the top, are `stride` bytes apart. The
// same pixels always give the same bytes: no time or other varying chunk is written.
bool encode_png(const std::uint8_t* pixels, int width, int height, std::size_t stride,
                PixelLayout layout, std::vector<std::uint8_t>& bytes, std::string& error);

// Writes bytes to a file; on failure no file is left behind and `error` says why.
bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes,
                std::string& error);

// Writes the picture as an 8-bit RGB PNG, as encode_png makes it, with write_file.
bool write_png(const std::string& path, const RgbImage& image, std::string& error);

// Reads any PNG, converted to 8-bit RGB on black.
bool read_png(const std::string& path, RgbImage& image, std::string& error);
