/*
 * Measures how far two RGB pictures lie apart, as counts and a mean to judge by, as decibels, or
 * as a picture to look at. compare_images fills an ImageDifference, which within_tolerance turns
 * into a verdict and describe into text for a failure message. The other functions work on the
 * pictures directly, and nothing is kept between calls.
 */
#include "tests/image_compare.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

ImageDifference compare_images(const RgbImage& expected, const RgbImage& actual) {
    ImageDifference difference;
    difference.same_size = expected.width == actual.width && expected.height == actual.height;
    // The loop below indexes both pictures by the size of expected, so unequal sizes must leave
    // here, with the counts still zero.
    if (!difference.same_size) {
        return difference;
    }
    difference.pixel_count = expected.width * expected.height;
    // Wider than int: 4096 x 4096 pixels with every channel off by 255 add up to about 12.8
    // billion.
    long long total = 0;
    for (std::size_t at = 0; at < expected.pixels.size(); at += 3) {
        int pixel_largest = 0;
        for (std::size_t channel = 0; channel < 3; ++channel) {
            const int off = std::abs(expected.pixels[at + channel] - actual.pixels[at + channel]);
            total += off;
            pixel_largest = std::max(pixel_largest, off);
        }
        difference.largest_difference = std::max(difference.largest_difference, pixel_largest);
        // The largest channel decides, so a pixel off in all three channels counts once.
        if (pixel_largest > differing_level) {
            ++difference.differing_pixels;
        }
    }
    difference.mean_difference =
        static_cast<double>(total) /
        static_cast<double>(std::max<std::size_t>(1, expected.pixels.size()));
    return difference;
}

bool within_tolerance(const ImageDifference& difference) {
    // Per mille in whole numbers: of 307200 pixels, 307 may differ (307000), 308 may not (308000).
    return difference.same_size && difference.differing_pixels * 1000 <= difference.pixel_count &&
           difference.mean_difference <= 1.0;
}

double psnr(const RgbImage& expected, const RgbImage& actual) {
    double squares = 0;
    for (std::size_t at = 0; at < expected.pixels.size() && at < actual.pixels.size(); ++at) {
        const double off = expected.pixels[at] - actual.pixels[at];
        squares += off * off;
    }
    // Identical samples would make the division below one by zero.
    if (squares == 0) {
        return 1000;
    }
    const double mean = squares / static_cast<double>(expected.pixels.size());
    return 10 * std::log10(255.0 * 255.0 / mean);
}

RgbImage cropped(const RgbImage& image, int width, int height) {
    RgbImage result = blank_image(width, height);
    for (int y = 0; y < height; ++y) {
        // Copied row by row, since rows start at different offsets when the widths differ; width
        // and height must not exceed the image's.
        std::copy_n(
            image.pixels.begin() + static_cast<std::ptrdiff_t>(pixel_offset(image, 0, y)),
            static_cast<std::size_t>(width) * 3,
            result.pixels.begin() + static_cast<std::ptrdiff_t>(pixel_offset(result, 0, y)));
    }
    return result;
}

RgbImage difference_image(const RgbImage& expected, const RgbImage& actual) {
    RgbImage image = blank_image(std::min(expected.width, actual.width),
                                 std::min(expected.height, actual.height));
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            for (std::size_t channel = 0; channel < 3; ++channel) {
                const int off = std::abs(expected.pixels[pixel_offset(expected, x, y) + channel] -
                                         actual.pixels[pixel_offset(actual, x, y) + channel]);
                // Clamped before the cast, as a difference of 64 gives 256, which would wrap to
                // black.
                image.pixels[pixel_offset(image, x, y) + channel] =
                    static_cast<std::uint8_t>(std::min(255, off * 4));
            }
        }
    }
    return image;
}

std::string describe(const ImageDifference& difference) {
    if (!difference.same_size) {
        return "the pictures differ in size";
    }
    std::ostringstream text;
    text << difference.differing_pixels << " of " << difference.pixel_count
         << " pixels off by more than " << differing_level << " levels (0.1 % allowed), mean "
         << difference.mean_difference << " levels (1 allowed), largest "
         << difference.largest_difference;
    return text.str();
}
