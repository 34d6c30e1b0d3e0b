// What a capture holds of its frames, from the budget's own arithmetic: the frames in flight
// between the GL and the encoders, and the frames that a video encoder holds, stay within their
// budgets at every frame size the capture takes, up to 4096 x 4096, with any number of jobs.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "capture/encoder_bounds.h"
#include "capture/frame_pipeline.h"
#include "capture/memory_budget.h"
#include "command_line/arguments.h"

namespace {

struct FrameSize {
    int width;
    int height;
};

// The common sizes, the largest, the thinnest, and squares at every 16 pixels between, which
// pass through each of the bounds' forms and their edges.
std::vector<FrameSize> frame_sizes() {
    std::vector<FrameSize> sizes = {{640, 480},   {1920, 1080}, {2560, 1080},
                                    {2560, 1440}, {3840, 2160}, {4095, 4095},
                                    {4096, 32},   {32, 4096},   {largest_side, largest_side}};
    for (int side = smallest_side; side <= largest_side; side += 16) {
        sizes.push_back({side, side});
    }
    return sizes;
}

std::size_t bytes_of(int width, int height) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
}

TEST(MemoryBudget, TheFramesInFlightStayWithinTheirBudgetWithAnyNumberOfJobs) {
    for (const FrameSize& size : frame_sizes()) {
        const std::size_t frame_bytes = bytes_of(size.width, size.height);
        for (int jobs = 1; jobs <= 64; ++jobs) {
            for (const bool prepared : {false, true}) {
                SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + ", " +
                             std::to_string(jobs) + " jobs" + (prepared ? ", compressing" : ""));
                const int slots = pipeline_slots(frame_bytes, jobs, prepared);
                EXPECT_GE(slots, 2) << "one the GL fills while the sinks hold another";
                EXPECT_LE(static_cast<std::size_t>(slots) * frame_bytes, frames_in_flight_budget);
            }
        }
    }
    // Up to 1920 x 1080 the budget bounds nothing: two slots a worker, and two more.
    EXPECT_EQ(pipeline_slots(bytes_of(1920, 1080), 6, true), 14);
    EXPECT_EQ(pipeline_slots(bytes_of(largest_side, largest_side), 6, true), 4);
}

TEST(MemoryBudget, TheFramesThatAVideoEncoderHoldsStayWithinTheirBudget) {
    for (const FrameSize& size : frame_sizes()) {
        for (const VideoFormat format : {VideoFormat::Mp4, VideoFormat::WebM, VideoFormat::Gif}) {
            // MP4 and WebM store even sides.
            const bool even = format != VideoFormat::Gif;
            const int width = even ? size.width & ~1 : size.width;
            const int height = even ? size.height & ~1 : size.height;
            SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) +
                         " stored at " + std::to_string(width) + "x" + std::to_string(height) +
                         ", format " + std::to_string(static_cast<int>(format)));
            // Counted as frames of the GL's size, which the stored ones never exceed.
            const std::size_t held =
                static_cast<std::size_t>(encoder_held_frames(format, width, height)) *
                bytes_of(size.width, size.height);
            EXPECT_LE(held, encoder_frames_budget);
        }
    }
    // Common sizes keep each encoder's usual settings, and so their bytes.
    EXPECT_FALSE(x264_bound(1920, 1080).bounded);
    EXPECT_FALSE(vpx_bound(1920, 1080).bounded);
    EXPECT_TRUE(x264_bound(largest_side, largest_side).lean);
}

}  // namespace
