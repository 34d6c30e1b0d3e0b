// The command line of tamsel-capture.
#pragma once

#include <cstdint>
#include <string>

#include "capture/video_file.h"

// The threads that a capture chooses for itself, from the processors that it may use
// (usable_processor_count): its encoders unless --jobs says otherwise, and Mesa's rasteriser
// threads unless LP_NUM_THREADS does.
int default_jobs();
int default_rasteriser_threads();

struct CaptureOptions {
    std::string out_dir;     // empty: no pictures
    std::string video_path;  // empty: no video
    VideoFormat video_format = VideoFormat::Mp4;
    std::uint32_t seed = 1;
    int fps = 60;
    int frames = 0;  // 0 until parsed: then two whole cycles unless given
    int every = 1;
    int width = 640;
    int height = 480;
    int jobs = 1;           // default_jobs() once parsed
    bool progress = false;  // shown also when standard error is not a terminal
    bool quiet = false;     // never shown
};

enum class ParseResult { Capture, Help, Version, Error };

// Reads the options with getopt_long. On Error, `error` is a one-line message naming the problem.
ParseResult parse_options(int argc, char** argv, CaptureOptions& options, std::string& error);

// The text that --help prints.
const char* usage_text();

// Each phase lasts exactly fps frames on the simulated clock: frame n reads n * 1000 / fps ms,
// rounded down, and phase ends fall on whole seconds, which frames fps, 2 fps, ... read exactly.
inline int frames_per_cycle(int fps) {
    return 4 * fps;
}
