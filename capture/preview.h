// The animated preview: the kept frames, scaled down, as an animated PNG (APNG) that plays at the
// capture's speed and loops. It holds at most largest_preview_frames of them, evenly chosen. libpng
// writes no animation, so the chunks are written here. FFmpeg's APNG encoder would write them, but
// it compresses each frame up to three times over on one thread, some 3 ms a frame at 320 x 240: a
// third of the speed that a capture keeps. Here each frame is compressed on its own, by the
// capture's pool of encoders, and only the chunks are written in order.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "image/rgb_image.h"

// A preview of more kept frames than this shows every second, third, ... of them, each for as
// long, so that it plays as long as the capture and at its speed: some 10 KiB a frame at 320
// pixels wide keep it within about 6 MiB however long the capture is.
constexpr int largest_preview_frames = 600;

struct PreviewFile {
    std::FILE* file = nullptr;
    int step = 1;                // one kept frame in `step` is shown
    std::uint32_t sequence = 0;  // of the animation chunks, as APNG numbers them
    int width = 0;
    int height = 0;
    int frames_written = 0;
    std::uint16_t delay_numerator = 1;  // seconds a frame shows, as a fraction
    std::uint16_t delay_denominator = 1;
};

// A frame as the GL reads it back (4 bytes a pixel, blue first) at the preview's size: at most
// 320 pixels wide.
RgbImage preview_frame_of(const std::uint8_t* bgrx, int width, int height);

// Starts the file for a capture that keeps `kept_count` frames of frame_width x frame_height,
// one every `every` of `fps` frames a second: in preview_frame_of's size, as many of them as it
// shows.
bool open_preview(PreviewFile& preview, const std::string& path, int frame_width, int frame_height,
                  int kept_count, int every, int fps, std::string& error);

// Whether the kept frame `kept_index` (0 first) is one that the preview shows; on any thread once
// the preview is open.
bool shown_in_preview(const PreviewFile& preview, int kept_index);

// The compressed picture data of a frame that preview_frame_of has made; on any thread.
bool compress_preview_frame(const RgbImage& frame, std::vector<std::uint8_t>& packed,
                            std::string& error);

// Appends the next frame, as compress_preview_frame packed it.
bool add_preview_frame(PreviewFile& preview, const std::vector<std::uint8_t>& packed,
                       std::string& error);

// Ends the file and closes it.
bool finish_preview(PreviewFile& preview, std::string& error);

// Closes the file as it is, after a failure; the caller removes it.
void abandon_preview(PreviewFile& preview);
