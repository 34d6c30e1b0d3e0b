#include "tools/image/rgb_image.h"

#include <algorithm>

RgbImage blank_image(int width, int height) {
    RgbImage image;
    image.width = width;
    image.height = height;
    image.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, 0);
    return image;
}

namespace {

// The source pixels [first, last) that destination pixel `index` of `count` covers; at least one.
void covered_span(int index, int count, int source_count, int& first, int& last) {
    first = static_cast<int>(static_cast<long long>(index) * source_count / count);
    last = static_cast<int>(static_cast<long long>(index + 1) * source_count / count);
    last = std::max(last, first + 1);
}

}  // namespace

RgbImage scaled_down(const RgbImage& source, int width, int height) {
    RgbImage result = blank_image(width, height);
    for (int y = 0; y < height; ++y) {
        int top = 0;
        int bottom = 0;
        covered_span(y, height, source.height, top, bottom);
        for (int x = 0; x < width; ++x) {
            int left = 0;
            int right = 0;
            covered_span(x, width, source.width, left, right);
            const long long area = static_cast<long long>(bottom - top) * (right - left);
            for (int channel = 0; channel < 3; ++channel) {
                long long sum = 0;
                for (int sy = top; sy < bottom; ++sy) {
                    for (int sx = left; sx < right; ++sx) {
                        sum += source.pixels[pixel_offset(source, sx, sy) + channel];
                    }
                }
                // Rounded to the nearest level rather than down, so that white stays white.
                result.pixels[pixel_offset(result, x, y) + channel] =
                    static_cast<std::uint8_t>((sum + area / 2) / area);
            }
        }
    }
    return result;
}

void paste(const RgbImage& source, RgbImage& target, int left, int top) {
    const std::size_t row_bytes = static_cast<std::size_t>(source.width) * 3;
    for (int y = 0; y < source.height; ++y) {
        std::copy_n(source.pixels.begin() + static_cast<std::ptrdiff_t>(pixel_offset(source, 0, y)),
                    row_bytes,
                    target.pixels.begin() +
                        static_cast<std::ptrdiff_t>(pixel_offset(target, left, top + y)));
    }
}

RgbImage scaled_to_width(const RgbImage& source, int widest) {
    const int width = std::min(widest, source.width);
    const int height = std::max(
        1, static_cast<int>((static_cast<long long>(source.height) * width + source.width / 2) /
                            source.width));
    return scaled_down(source, width, height);
}
