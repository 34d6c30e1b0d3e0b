#include "image/rgb_image.h"

#include <algorithm>

RgbImage blank_image(int width, int height) {
    RgbImage image;
    image.width = width;
    image.height = height;
    image.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, 0);
    return image;
}

RgbImage image_from_bgrx(const std::uint8_t* pixels, int width, int height) {
    RgbImage image = blank_image(width, height);
    std::uint8_t* to = image.pixels.data();
    const std::uint8_t* end = pixels + image.pixels.size() / 3 * 4;
    for (const std::uint8_t* from = pixels; from != end; from += 4, to += 3) {
        to[0] = from[2];
        to[1] = from[1];
        to[2] = from[0];
    }
    return image;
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

int height_at_width(int width, int height, int new_width) {
    return std::max(
        1, static_cast<int>((static_cast<long long>(height) * new_width + width / 2) / width));
}

namespace {

// The source pixels [first, last) that result pixel `index` of `count` covers; at least one.
void covered_span(int index, int count, int source_count, int& first, int& last) {
    first = static_cast<int>(static_cast<long long>(index) * source_count / count);
    last = static_cast<int>(static_cast<long long>(index + 1) * source_count / count);
    last = std::max(last, first + 1);
}

// Each result pixel is the average of the source pixels it covers, rounded to the nearest level
// so that white stays white; integer arithmetic, so the same bytes on every machine. Written here
// rather than through libswscale, whose area scaling of a frame took 2.3 ms where this takes
// 0.3: a quarter of all the work of a capture. `red`, `green`, `blue`: each channel's byte in a
// source pixel of `pixel_bytes`, fixed for the compiler so that the sums need no lookup.
template <int pixel_bytes, int red, int green, int blue>
RgbImage scaled(const std::uint8_t* pixels, int width, int height, int widest) {
    const int new_width = std::min(widest, width);
    RgbImage result = blank_image(
        new_width, new_width == width ? height : height_at_width(width, height, widest));
    std::vector<int> first_columns(static_cast<std::size_t>(result.width) + 1);
    for (int x = 0; x < result.width; ++x) {
        int last = 0;
        covered_span(x, result.width, width, first_columns[static_cast<std::size_t>(x)], last);
        first_columns[static_cast<std::size_t>(x) + 1] = last;
    }
    std::vector<std::uint32_t> column_sums(static_cast<std::size_t>(width) * 3);
    std::uint8_t* to = result.pixels.data();
    for (int y = 0; y < result.height; ++y) {
        int top = 0;
        int bottom = 0;
        covered_span(y, result.height, height, top, bottom);
        std::fill(column_sums.begin(), column_sums.end(), 0u);
        for (int row = top; row < bottom; ++row) {
            const std::uint8_t* from = pixels + static_cast<std::size_t>(row) *
                                                    static_cast<std::size_t>(width) *
                                                    static_cast<std::size_t>(pixel_bytes);
            std::uint32_t* sum = column_sums.data();
            for (int x = 0; x < width; ++x, from += pixel_bytes, sum += 3) {
                sum[0] += from[red];
                sum[1] += from[green];
                sum[2] += from[blue];
            }
        }
        for (std::size_t x = 0; x < static_cast<std::size_t>(result.width); ++x) {
            const int left = first_columns[x];
            const int right = first_columns[x + 1];
            const std::uint32_t area = static_cast<std::uint32_t>((bottom - top) * (right - left));
            for (int channel = 0; channel < 3; ++channel) {
                std::uint32_t sum = 0;
                for (int column = left; column < right; ++column) {
                    sum += column_sums[static_cast<std::size_t>(column) * 3 +
                                       static_cast<std::size_t>(channel)];
                }
                *to++ = static_cast<std::uint8_t>((sum + area / 2) / area);
            }
        }
    }
    return result;
}

}  // namespace

RgbImage scaled_to_width(const RgbImage& source, int widest) {
    if (source.width <= widest) {
        return source;
    }
    return scaled<3, 0, 1, 2>(source.pixels.data(), source.width, source.height, widest);
}

RgbImage bgrx_scaled_to_width(const std::uint8_t* pixels, int width, int height, int widest) {
    return scaled<4, 2, 1, 0>(pixels, width, height, widest);
}
