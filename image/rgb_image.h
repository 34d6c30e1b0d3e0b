// A picture in memory: 8-bit red, green and blue per pixel, rows from the top.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 3 bytes, row after row from the top
};

// A black picture of the given size.
RgbImage blank_image(int width, int height);

// The picture of pixels of 4 bytes (blue, green, red, unused), rows from the top.
RgbImage image_from_bgrx(const std::uint8_t* pixels, int width, int height);

// The first of the three bytes of pixel (x, y).
inline std::size_t pixel_offset(const RgbImage& image, int x, int y) {
    return (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
            static_cast<std::size_t>(x)) *
           3;
}

// The height in proportion to a width of `new_width` for a picture of width x height: rounded,
// at least 1.
int height_at_width(int width, int height, int new_width);

// The picture scaled down to at most `widest` pixels across, its height in proportion; each
// pixel averages those it covers, in integer arithmetic, so the same bytes on every machine.
// Unchanged in size when it is no wider.
RgbImage scaled_to_width(const RgbImage& source, int widest);

// The same for pixels of 4 bytes (blue, green, red, unused), rows from the top.
RgbImage bgrx_scaled_to_width(const std::uint8_t* pixels, int width, int height, int widest);

// Copies source into target with its top left corner at (left, top); it must fit.
void paste(const RgbImage& source, RgbImage& target, int left, int top);
