// The steady schedule on which the saver starts its frames: frame slot i begins i / fps seconds
// after the first, on the nanosecond, for as long as the process can run.
#pragma once

#include <cstdint>

// Nanoseconds from the first slot to the start of slot `index` (0 and up), rounded down.
std::int64_t slot_start_ns(std::int64_t index, int fps);

// The slot that the next frame starts in, `elapsed_ns` after the first slot, when the last frame
// started in `last_index`: the first slot that has not begun yet, or that begins right now. Slots
// that went by while a frame was late are skipped, so that the frames after it do not rush.
std::int64_t next_slot(std::int64_t last_index, std::int64_t elapsed_ns, int fps);

// The clock that the schedule runs on: the monotonic clock, in nanoseconds.
std::int64_t monotonic_ns();
