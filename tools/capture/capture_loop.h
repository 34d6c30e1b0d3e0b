// Playing the program frame by frame on a simulated clock, and reading each frame back.
#pragma once

#include <cstdint>
#include <string>

#include "tools/image/rgb_image.h"

// Starts the program as its own start-up does, on a clock that stands still between frames and
// moves 1/fps s a frame, with the random source seeded with `seed`; then sizes the window and
// waits until the X server shows it whole. Call once per process: the toolkit starts only once.
bool open_capture(int width, int height, int fps, std::uint32_t seed, std::string& error);

// Plays the next frame (0 first) through the program's idle and display callbacks and reads what
// the window shows; `phase` is the phase the frame belongs to.
bool play_frame(RgbImage& image, int& phase, std::string& error);

// Closes the window and the toolkit's connection to the X server.
void close_capture();
