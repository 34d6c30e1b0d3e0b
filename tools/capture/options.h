// The command line of tamsel-capture.
#pragma once

#include <cstdint>
#include <string>

struct CaptureOptions {
    std::string out_dir;
    std::uint32_t seed = 1;
    int fps = 60;
    int frames = 0;  // 0 until parsed: then two whole cycles unless given
    int every = 1;
    int width = 640;
    int height = 480;
};

enum class ParseResult { Capture, Help, Error };

// Reads the options with getopt_long. On Error, `error` is a one-line message naming the problem.
ParseResult parse_options(int argc, char** argv, CaptureOptions& options, std::string& error);

// The text that --help prints.
const char* usage_text();

// Each phase lasts exactly fps frames on the simulated clock: frame n reads n * 1000 / fps ms,
// rounded down, and phase ends fall on whole seconds, which frames fps, 2 fps, ... read exactly.
inline int frames_per_cycle(int fps) {
    return 4 * fps;
}
