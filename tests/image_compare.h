// Comparing a captured frame with its reference picture, with a tolerance for the last bits of
// rounding that another Mesa version or processor may give, but not for a misdrawn scene.
#pragma once

#include <string>

#include "image/rgb_image.h"

struct ImageDifference {
    bool same_size = false;
    int pixel_count = 0;
    int differing_pixels = 0;    // pixels with a channel off by more than differing_level
    double mean_difference = 0;  // mean absolute difference over all channels, in levels
    int largest_difference = 0;  // in levels, 0 to 255
};

// A pixel differs when a channel is off by more than this many levels of 255. Mesa's software
// renderers disagree by a level or two across smooth gradients, which this lets pass.
constexpr int differing_level = 8;

ImageDifference compare_images(const RgbImage& expected, const RgbImage& actual);

// At most 0.1 % of the pixels differ, and the mean difference is at most one level. Another
// renderer (softpipe for llvmpipe, or llvmpipe at half its vector width) moves at most 0.01 % of
// the pixels of these frames, on triangle edges, and the mean by 0.3 levels. A ring turned one
// degree too far, a ring colour's alpha off by 0.1, the core's by 0.05, a missing or swapped
// plume, or blending that is not additive moves 0.3 % to 90 % of the pixels of some frame.
bool within_tolerance(const ImageDifference& difference);

// Peak signal-to-noise ratio in decibels over all channels of two pictures of one size, as video
// codecs are judged; a large number (1000) for identical pictures.
double psnr(const RgbImage& expected, const RgbImage& actual);

// The picture's top left width x height pixels.
RgbImage cropped(const RgbImage& image, int width, int height);

// The absolute difference of each channel, four times brighter, so that small ones show.
RgbImage difference_image(const RgbImage& expected, const RgbImage& actual);

std::string describe(const ImageDifference& difference);
