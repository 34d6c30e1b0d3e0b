// The animated preview: the kept frames, scaled down, as an animated PNG (APNG) that plays at the
// capture's speed and loops. libpng writes no animation, so the chunks are written here.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "tools/image/rgb_image.h"

struct PreviewFile {
    std::FILE* file = nullptr;
    std::uint32_t sequence = 0;  // of the animation chunks, as APNG numbers them
    int width = 0;
    int height = 0;
    int frames_written = 0;
    std::uint16_t delay_numerator = 1;  // seconds a frame shows, as a fraction
    std::uint16_t delay_denominator = 1;
};

// A frame reduced to the preview's size: at most 320 pixels wide.
RgbImage preview_frame_of(const RgbImage& frame);

// Starts the file for `frame_count` frames of preview_frame_of's size for a frame of
// frame_width x frame_height, each shown `every` / `fps` seconds.
bool open_preview(PreviewFile& preview, const std::string& path, int frame_width, int frame_height,
                  int frame_count, int every, int fps, std::string& error);

// Appends the next frame, which preview_frame_of has made.
bool add_preview_frame(PreviewFile& preview, const RgbImage& frame, std::string& error);

// Ends the file and closes it.
bool finish_preview(PreviewFile& preview, std::string& error);

// Closes the file as it is, after a failure; the caller removes it.
void abandon_preview(PreviewFile& preview);
