// Playing the program frame by frame on a simulated clock, drawn offscreen and read back from the
// GL.
#pragma once

#include <cstdint>
#include <string>

// Starts the program as its own start-up does (its window stays hidden: frames are drawn into
// framebuffer objects of width x height), on a clock that stands still between frames and moves
// 1/fps s a frame, with the random source seeded with `seed`. Call once per process: the toolkit
// starts only once.
bool open_capture(int width, int height, int fps, std::uint32_t seed, std::string& error);

// Plays the next frame (0 first) through the program's idle step and frame, and copies its pixels
// into `bgra`: width x height pixels of 4 bytes (blue, green, red, unused), the top row first.
// `phase` is the phase the frame belongs to. While `more_follow`, the next frame is drawn before
// this one is read, so that the GL draws one while the other is copied, unless the frames are too
// large for two targets within their budget (capture/memory_budget.h).
bool play_frame(std::uint8_t* bgra, int& phase, bool more_follow, std::string& error);

// A round trip to the X server. Frames are drawn offscreen and never reach the server, so only
// this shows a lost connection before the end (through the handler of catch_lost_display).
void poll_display();

// Plays the animation again from frame 0, as open_capture left it.
void restart_capture();

// Closes the window and the toolkit's connection to the X server.
void close_capture();
