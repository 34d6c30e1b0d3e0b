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

#if defined(__SIZEOF_INT128__)
__extension__ typedef unsigned __int128 Product;  // GCC's and Clang's, for a 64-bit high half
#endif

// A count of pixels to divide sums by, with its reciprocal: for every 32-bit n and count d of 2
// or more, n / d is the high 64 bits of n times (2^64 / d rounded up), exactly. A row of the
// result divides its three channels a pixel by the same few counts, so one multiplication does
// what a division did, a third of the scaling's time.
struct PixelCount {
    std::uint32_t count = 1;
    std::uint64_t reciprocal = 0;
};

PixelCount pixel_count(std::uint32_t count) {
    return {count, count > 1 ? ~std::uint64_t{0} / count + 1 : 0};
}

// The sum's average over the count, rounded to the nearest level.
std::uint8_t average(std::uint32_t sum, const PixelCount& count) {
    const std::uint32_t rounded = sum + count.count / 2;
#if defined(__SIZEOF_INT128__)
    return static_cast<std::uint8_t>(
        count.count == 1
            ? rounded
            : static_cast<std::uint32_t>((static_cast<Product>(count.reciprocal) * rounded) >> 64));
#else
    return static_cast<std::uint8_t>(rounded / count.count);  // no 128-bit product on 32 bits
#endif
}

// Adds a row's bytes to their sums. In blocks of a fixed length, with pointers that share no
// bytes, so that the compiler adds a block in a few vector instructions even at -O2.
void add_row(const std::uint8_t* __restrict from, std::size_t count,
             std::uint32_t* __restrict sums) {
    constexpr std::size_t block = 16;
    std::size_t at = 0;
    for (; at + block <= count; at += block) {
        for (std::size_t lane = 0; lane < block; ++lane) {
            sums[at + lane] += from[at + lane];
        }
    }
    for (; at < count; ++at) {
        sums[at] += from[at];
    }
}

// Each result pixel is the average of the source pixels it covers, rounded to the nearest level
// so that white stays white; integer arithmetic, so the same bytes on every machine. Written here
// rather than through libswscale, whose area scaling of a frame took 2.3 ms where this takes
// under 0.3. The rows' sums are kept for every byte of a source pixel, the unused one too, so
// that whole rows are added in blocks (add_row); `red`, `green`, `blue`: each
// channel's byte in a source pixel of `pixel_bytes`.
template <int pixel_bytes, int red, int green, int blue>
RgbImage scaled(const std::uint8_t* pixels, int width, int height, int widest) {
    const int new_width = std::min(widest, width);
    RgbImage result = blank_image(
        new_width, new_width == width ? height : height_at_width(width, height, widest));
    std::vector<int> first_columns(static_cast<std::size_t>(result.width) + 1);
    int widest_span = 1;
    for (int x = 0; x < result.width; ++x) {
        int last = 0;
        covered_span(x, result.width, width, first_columns[static_cast<std::size_t>(x)], last);
        first_columns[static_cast<std::size_t>(x) + 1] = last;
        widest_span = std::max(widest_span, last - first_columns[static_cast<std::size_t>(x)]);
    }
    const std::size_t row_bytes =
        static_cast<std::size_t>(width) * static_cast<std::size_t>(pixel_bytes);
    std::vector<std::uint32_t> column_sums(row_bytes);
    std::vector<PixelCount> counts(static_cast<std::size_t>(widest_span) + 1);
    std::uint8_t* to = result.pixels.data();
    for (int y = 0; y < result.height; ++y) {
        int top = 0;
        int bottom = 0;
        covered_span(y, result.height, height, top, bottom);
        std::fill(column_sums.begin(), column_sums.end(), 0u);
        for (int row = top; row < bottom; ++row) {
            add_row(pixels + static_cast<std::size_t>(row) * row_bytes, row_bytes,
                    column_sums.data());
        }
        for (int span = 1; span <= widest_span; ++span) {
            counts[static_cast<std::size_t>(span)] =
                pixel_count(static_cast<std::uint32_t>((bottom - top) * span));
        }
        for (std::size_t x = 0; x < static_cast<std::size_t>(result.width); ++x) {
            const int left = first_columns[x];
            const int right = first_columns[x + 1];
            const std::uint32_t* column =
                column_sums.data() + static_cast<std::size_t>(left) * pixel_bytes;
            std::uint32_t red_sum = 0;
            std::uint32_t green_sum = 0;
            std::uint32_t blue_sum = 0;
            for (int at = left; at < right; ++at, column += pixel_bytes) {
                red_sum += column[red];
                green_sum += column[green];
                blue_sum += column[blue];
            }
            const PixelCount& count = counts[static_cast<std::size_t>(right - left)];
            *to++ = average(red_sum, count);
            *to++ = average(green_sum, count);
            *to++ = average(blue_sum, count);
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
