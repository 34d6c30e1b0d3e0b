/*
 * Creates, converts, scales and pastes pictures stored as unpadded rows of three bytes a pixel.
 * The scaling functions here share `scaled`, which lets libswscale reduce RGB or BGRX input to RGB
 * and writes into a picture from blank_image.
 */
#include "tools/image/rgb_image.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>

RgbImage blank_image(int width, int height) {
    RgbImage image;
    image.width = width;
    image.height = height;
    // Widened before multiplying, so that large sizes do not overflow int.
    image.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, 0);
    return image;
}

// The fourth byte of each source pixel is skipped. Source rows must follow each other without
// padding.
RgbImage image_from_bgrx(const std::uint8_t* pixels, int width, int height) {
    RgbImage image = blank_image(width, height);
    std::uint8_t* to = image.pixels.data();
    // Three result bytes stand for four source bytes: a 2x1 picture has 6, so the source ends
    // after 8.
    const std::uint8_t* end = pixels + image.pixels.size() / 3 * 4;
    for (const std::uint8_t* from = pixels; from != end; from += 4, to += 3) {
        to[0] = from[2];
        to[1] = from[1];
        to[2] = from[0];
    }
    return image;
}

// Rows are copied without clipping, so the caller must make sure that the source fits inside the
// target.
void paste(const RgbImage& source, RgbImage& target, int left, int top) {
    const std::size_t row_bytes = static_cast<std::size_t>(source.width) * 3;
    for (int y = 0; y < source.height; ++y) {
        std::copy_n(source.pixels.begin() + static_cast<std::ptrdiff_t>(pixel_offset(source, 0, y)),
                    row_bytes,
                    target.pixels.begin() +
                        static_cast<std::ptrdiff_t>(pixel_offset(target, left, top + y)));
    }
}

// Adding half the width rounds to nearest: 1000x333 at width 320 gives (106560 + 500) / 1000 =
// 107. The maximum keeps very flat pictures from vanishing.
int height_at_width(int width, int height, int new_width) {
    return std::max(
        1, static_cast<int>((static_cast<long long>(height) * new_width + width / 2) / width));
}

namespace {

RgbImage scaled(const std::uint8_t* pixels, AVPixelFormat format, int bytes_per_pixel, int width,
                int height, int widest) {
    // Pictures are not enlarged: one narrower than `widest` keeps its size and is only converted.
    const int new_width = std::min(widest, width);
    RgbImage result = blank_image(
        new_width, new_width == width ? height : height_at_width(width, height, widest));
    SwsContext* scaler =
        sws_getContext(width, height, format, result.width, result.height, AV_PIX_FMT_RGB24,
                       SWS_AREA | SWS_ACCURATE_RND | SWS_BITEXACT, nullptr, nullptr, nullptr);
    if (scaler == nullptr) {
        // The result is still blank_image's black picture at the scaled size.
        return result;  // only out of memory
    }
    const std::uint8_t* source_planes[] = {pixels};
    const int source_strides[] = {width * bytes_per_pixel};
    std::uint8_t* result_planes[] = {result.pixels.data()};
    const int result_strides[] = {result.width * 3};
    sws_scale(scaler, source_planes, source_strides, 0, height, result_planes, result_strides);
    sws_freeContext(scaler);
    return result;
}

}  // namespace

RgbImage scaled_to_width(const RgbImage& source, int widest) {
    if (source.width <= widest) {
        return source;
    }
    return scaled(source.pixels.data(), AV_PIX_FMT_RGB24, 3, source.width, source.height, widest);
}

// Has no shortcut for narrow pictures, unlike scaled_to_width, because the pixels must be
// converted to RGB in any case.
RgbImage bgrx_scaled_to_width(const std::uint8_t* pixels, int width, int height, int widest) {
    return scaled(pixels, AV_PIX_FMT_BGR0, 4, width, height, widest);
}
