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

// The first of the three bytes of pixel (x, y).
inline std::size_t pixel_offset(const RgbImage& image, int x, int y) {
    return (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
            static_cast<std::size_t>(x)) *
           3;
}

// The picture scaled down to width x height (each no larger than the source's), every pixel the
// average of the source pixels it covers; integer arithmetic, so the same bytes on every machine.
RgbImage scaled_down(const RgbImage& source, int width, int height);

// The picture scaled down to at most `widest` pixels across, its height in proportion (rounded,
// at least 1); unchanged in size when it is no wider.
RgbImage scaled_to_width(const RgbImage& source, int widest);

// Copies source into target with its top left corner at (left, top); it must fit.
void paste(const RgbImage& source, RgbImage& target, int left, int top);
