// The pictures' scaling for the preview and the contact sheet against the plain average that it
// promises: every result pixel the rounded mean of the source pixels it covers, at sizes that
// divide evenly and sizes that do not.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "image/rgb_image.h"

namespace {

// Pixel `index` of `count` covers the source pixels [index * source / count, (index + 1) *
// source / count), at least one, rounded down: written out here as plainly as it is said.
void span(int index, int count, int source_count, int& first, int& last) {
    first = static_cast<int>(static_cast<long long>(index) * source_count / count);
    last = std::max(first + 1,
                    static_cast<int>(static_cast<long long>(index + 1) * source_count / count));
}

RgbImage plain_average(const RgbImage& source, int widest) {
    if (source.width <= widest) {
        return source;
    }
    RgbImage result = blank_image(widest, height_at_width(source.width, source.height, widest));
    for (int y = 0; y < result.height; ++y) {
        for (int x = 0; x < result.width; ++x) {
            int left = 0, right = 0, top = 0, bottom = 0;
            span(x, result.width, source.width, left, right);
            span(y, result.height, source.height, top, bottom);
            const unsigned long long area = static_cast<unsigned long long>(right - left) *
                                            static_cast<unsigned long long>(bottom - top);
            for (int channel = 0; channel < 3; ++channel) {
                unsigned long long sum = 0;
                for (int row = top; row < bottom; ++row) {
                    for (int column = left; column < right; ++column) {
                        sum += source.pixels[pixel_offset(source, column, row) +
                                             static_cast<std::size_t>(channel)];
                    }
                }
                result.pixels[pixel_offset(result, x, y) + static_cast<std::size_t>(channel)] =
                    static_cast<std::uint8_t>((sum + area / 2) / area);
            }
        }
    }
    return result;
}

// The picture as the GL hands frames over, the unused fourth byte full of noise.
std::vector<std::uint8_t> bgrx_of(const RgbImage& image) {
    std::mt19937 noise(3);
    std::vector<std::uint8_t> bytes(image.pixels.size() / 3 * 4);
    for (std::size_t pixel = 0; pixel < image.pixels.size() / 3; ++pixel) {
        bytes[pixel * 4] = image.pixels[pixel * 3 + 2];
        bytes[pixel * 4 + 1] = image.pixels[pixel * 3 + 1];
        bytes[pixel * 4 + 2] = image.pixels[pixel * 3];
        bytes[pixel * 4 + 3] = static_cast<std::uint8_t>(noise());
    }
    return bytes;
}

enum class Fill { Noise, White, Gradient };

RgbImage picture(int width, int height, Fill fill) {
    RgbImage image = blank_image(width, height);
    std::mt19937 random(11);
    for (std::size_t at = 0; at < image.pixels.size(); ++at) {
        const std::size_t pixel = at / 3;
        switch (fill) {
            case Fill::Noise:
                image.pixels[at] = static_cast<std::uint8_t>(random());
                break;
            case Fill::White:
                image.pixels[at] = 255;
                break;
            case Fill::Gradient:
                image.pixels[at] = static_cast<std::uint8_t>(
                    (pixel % static_cast<std::size_t>(width)) * (at % 3 + 1) +
                    pixel / static_cast<std::size_t>(width));
                break;
        }
    }
    return image;
}

struct ScalingCase {
    int width;
    int height;
    int widest;
    Fill fill;
};

const ScalingCase scaling_cases[] = {
    {640, 480, 320, Fill::Noise},     // the preview of a default capture: two by two
    {640, 480, 160, Fill::Gradient},  // a contact sheet's cell: four by four
    {1000, 617, 320, Fill::Noise},    // spans of three and four pixels, rows of one and two
    {1920, 1080, 320, Fill::White},   // six by six, at the largest sums a pixel
    {321, 5, 320, Fill::Noise},       // one span of two among spans of one
    {3000, 2, 1, Fill::White},        // one pixel over all 6000
    {3000, 2, 1, Fill::Noise},       {37, 23, 5, Fill::Gradient},
    {2, 1, 1, Fill::Noise},          {7, 3, 320, Fill::Noise},  // no wider than allowed: unchanged
};

TEST(PictureScaling, EachPixelIsTheRoundedMeanOfThoseItCovers) {
    for (const ScalingCase& scaling : scaling_cases) {
        SCOPED_TRACE(std::to_string(scaling.width) + "x" + std::to_string(scaling.height) + " to " +
                     std::to_string(scaling.widest) + ", fill " +
                     std::to_string(static_cast<int>(scaling.fill)));
        const RgbImage source = picture(scaling.width, scaling.height, scaling.fill);
        const RgbImage expected = plain_average(source, scaling.widest);
        const RgbImage from_rgb = scaled_to_width(source, scaling.widest);
        EXPECT_EQ(from_rgb.width, expected.width);
        EXPECT_EQ(from_rgb.height, expected.height);
        EXPECT_TRUE(from_rgb.pixels == expected.pixels) << "from RGB pixels";
        const std::vector<std::uint8_t> bgrx = bgrx_of(source);
        const RgbImage from_bgrx =
            bgrx_scaled_to_width(bgrx.data(), scaling.width, scaling.height, scaling.widest);
        EXPECT_EQ(from_bgrx.width, expected.width);
        EXPECT_EQ(from_bgrx.height, expected.height);
        EXPECT_TRUE(from_bgrx.pixels == expected.pixels) << "from BGRX pixels";
    }
}

}  // namespace
