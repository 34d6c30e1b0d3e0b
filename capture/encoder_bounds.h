// How far the video encoders look ahead at a frame size, bounded so that the frames they hold stay
// within their budget (capture/memory_budget.h): arithmetic apart from FFmpeg, so that the bound
// can be checked at every size.
#pragma once

#include <algorithm>
#include <cstddef>

#include "capture/memory_budget.h"
#include "capture/video_file.h"

// The frames that the encoders look ahead over unless told otherwise: x264's "fast" preset and
// libvpx at the "good" deadline.
constexpr int x264_fast_lookahead = 30;
constexpr int vpx_good_lookahead = 25;
// Besides its lookahead, x264 at the preset holds about twelve frames' bytes of its own (three
// B-frames, two references with their half-pixel planes, the frames in work), as measured at
// 2896 x 2896 and 3238 x 3238; its lean form, with one reference and no B-frames, about five.
constexpr int x264_fast_own_frames = 12;
constexpr int x264_lean_own_frames = 5;
// libvpx's three references and the frame in work.
constexpr int vpx_own_frames = 4;
// The GIF's filters: the rate filter holds up to two frames, the palette's the one in work.
constexpr int gif_held_frames = 3;

struct EncoderBound {
    bool bounded = false;  // else the encoder's usual settings
    bool lean = false;     // x264 with one reference and no B-frames, looking ahead over none
    int lookahead = 0;     // when bounded: x264's rc-lookahead, libvpx's lag-in-frames
};

// The frames of the encoder budget at the stored size width x height.
inline int encoder_budget_frames(int width, int height) {
    const std::size_t frame_bytes =
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    return frames_within(encoder_frames_budget, frame_bytes, 0, 1000);
}

// Up to 1920 x 1080 the preset as it is. Larger frames look ahead over what the budget leaves of
// x264's own frames; where the budget holds fewer than those, the lean form.
inline EncoderBound x264_bound(int width, int height) {
    const int frames = encoder_budget_frames(width, height);
    EncoderBound bound;
    if (frames >= x264_fast_lookahead + x264_fast_own_frames) {
        return bound;
    }
    bound.bounded = true;
    bound.lean = frames < x264_fast_own_frames;
    bound.lookahead = bound.lean ? 0 : frames - x264_fast_own_frames;
    return bound;
}

// libvpx keeps its usual lookahead where the budget holds it beside its own frames, and so the
// same bytes.
inline EncoderBound vpx_bound(int width, int height) {
    const int frames = std::max(encoder_budget_frames(width, height) - vpx_own_frames, 1);
    EncoderBound bound;
    bound.bounded = frames < vpx_good_lookahead;
    bound.lookahead = bound.bounded ? frames : vpx_good_lookahead;
    return bound;
}

// The frames of the stored size that the encoder of `format` holds at most, so bounded.
inline int encoder_held_frames(VideoFormat format, int width, int height) {
    switch (format) {
        case VideoFormat::Mp4: {
            const EncoderBound bound = x264_bound(width, height);
            return bound.lean ? x264_lean_own_frames
                              : (bound.bounded ? bound.lookahead : x264_fast_lookahead) +
                                    x264_fast_own_frames;
        }
        case VideoFormat::WebM:
            return vpx_bound(width, height).lookahead + vpx_own_frames;
        case VideoFormat::Gif:
            return gif_held_frames;
    }
    return 0;
}
