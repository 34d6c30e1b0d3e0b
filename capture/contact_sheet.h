// The contact sheet: evenly spaced frames of a capture in a grid, each labelled with its frame
// number and phase.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/rgb_image.h"

struct SheetCell {
    int frame = 0;
    int phase = 0;
    RgbImage thumbnail;  // from thumbnail_of
};

// Which of `kept_count` kept frames (0 to kept_count - 1, in order) the sheet shows: up to 16,
// evenly spaced, the first always among them.
std::vector<int> contact_sheet_picks(int kept_count);

// A frame as the GL reads it back (4 bytes a pixel, blue first) reduced to the sheet's thumbnail
// size, without a copy at full size.
RgbImage thumbnail_of(const std::uint8_t* bgrx, int width, int height);

// The phase's name as the program's timeline has it: Grow, Hold, Ascend or Shrink.
std::string phase_name(int phase);

// The sheet: cells in rows of four, in the order given, each with "FRAME PHASE" beneath it.
RgbImage lay_out_contact_sheet(const std::vector<SheetCell>& cells);
