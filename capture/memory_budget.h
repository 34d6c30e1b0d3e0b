// What a capture holds of its frames is bounded in bytes, not in frames, so that its memory stays
// within reach at any frame size: the GL's targets, the frames in flight between the GL and the
// encoders, and the frames that the video encoders hold.
#pragma once

#include <algorithm>
#include <cstddef>

// At 640 x 480 and 1920 x 1080 no bound is reached, so small and common sizes run as fast, and
// give the same bytes, as they would unbounded. At 4096 x 4096 (64 MiB a frame) a capture of
// pictures peaks at some 450 MiB, one to MP4 or GIF below 768 MiB; one to WebM at some 1.5 GiB,
// as libvpx's VP9 encoder alone takes 1.1 GiB at that size whatever its settings.

// The GL draws the next frame while one is read back where two of its targets take at most
// 96 MiB: up to some 3500 x 3500.
constexpr std::size_t drawn_ahead_budget = std::size_t{96} << 20;
// Four frames at 4096 x 4096.
constexpr std::size_t frames_in_flight_budget = std::size_t{256} << 20;
// The frames that a video encoder holds: its lookahead, references and B-frames, counted as
// frames of the GL's size (x264's, with its half-pixel planes, take about as much).
constexpr std::size_t encoder_frames_budget = std::size_t{384} << 20;

// The frames of `frame_bytes` each that `budget` holds, but no fewer than `least` and no more
// than `most`.
inline int frames_within(std::size_t budget, std::size_t frame_bytes, int least, int most) {
    const std::size_t fit = frame_bytes > 0 ? budget / frame_bytes : static_cast<std::size_t>(most);
    return std::max(least, static_cast<int>(std::min(fit, static_cast<std::size_t>(most))));
}
