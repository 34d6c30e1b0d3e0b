// A tiny built-in font for the labels of the contact sheet: 5 x 7 pixel glyphs.
#pragma once

#include <string>

#include "image/rgb_image.h"

struct Colour {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
};

// Width in pixels of the text drawn at `scale` (each glyph pixel a scale x scale square).
int text_width(const std::string& text, int scale);

// Height in pixels of a line drawn at `scale`.
int text_height(int scale);

// Draws the text with its top left corner at (left, top). It knows the digits, the space and the
// letters of the phase names; any other character is drawn as a filled box.
void draw_text(RgbImage& image, const std::string& text, int left, int top, int scale,
               Colour colour);
