/*
 * Turns the command line into a CaptureOptions, or into one line of text that says what is wrong
 * with it. parse_options restores the defaults, then walks the arguments with getopt_long and
 * stops at the first bad one. Every number goes through parse_count, and the limits it is given
 * also appear in the message on failure. Checks that need the whole line, such as a missing --out
 * or the default number of frames, wait until the loop has ended.
 */
#include "tools/capture/options.h"

#include <getopt.h>

#include <cstdlib>

namespace {

// Bounds that keep a capture within what a disk and an X server take: at most 100 000 frames
// (frame-00000 to frame-99999), sides of 32 to 4096 pixels.
constexpr long long largest_seed = 4294967295LL;
constexpr int largest_fps = 1000;
constexpr int largest_frames = 100000;
constexpr int largest_every = 10000;
constexpr int smallest_side = 32;
constexpr int largest_side = 4096;

// A whole number written in decimal digits only, from `smallest` to `largest`.
bool parse_count(const char* text, long long smallest, long long largest, long long& value) {
    // Without this test an empty text would pass as 0, which --seed accepts.
    if (*text == '\0') {
        return false;
    }
    long long result = 0;
    for (const char* digit = text; *digit != '\0'; ++digit) {
        // Signs and spaces are refused too, so "+5" and "-5" both fail.
        if (*digit < '0' || *digit > '9') {
            return false;
        }
        result = result * 10 + (*digit - '0');
        // Testing after each digit stops long inputs before they can overflow: `result` is at most
        // `largest` before a step, so at most 10 * largest + 9 after it. For the seed, 4294967296
        // is refused at its last digit.
        if (result > largest) {
            return false;
        }
    }
    // Written even when the number is below `smallest`; callers use it only when the result is
    // true.
    value = result;
    return result >= smallest;
}

// Takes the half-open range [begin, end) and copies it, because parse_count needs a terminating
// zero. An empty side, as in "x480", becomes an empty text and fails.
bool parse_side(const char* begin, const char* end, int& side) {
    const std::string text(begin, end);
    long long value = 0;
    if (!parse_count(text.c_str(), smallest_side, largest_side, value)) {
        return false;
    }
    side = static_cast<int>(value);
    return true;
}

// Splits at the first 'x', so "640x480" gives "640" and "480". In "640x480x2" the second part is
// "480x2", which parse_count refuses at its 'x'.
bool parse_size(const char* text, int& width, int& height) {
    const char* cross = text;
    while (*cross != '\0' && *cross != 'x') {
        ++cross;
    }
    if (*cross != 'x') {
        return false;
    }
    const char* end = cross + 1;
    while (*end != '\0') {
        ++end;
    }
    // width may already be changed when height turns out to be wrong; parse_options then returns
    // Error.
    return parse_side(text, cross, width) && parse_side(cross + 1, end, height);
}

std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

// An unknown option as written: getopt_long names a short one only in optopt.
std::string unknown_option(char** argv) {
    // For "-xh" this names "-x". For an unknown long option optopt is 0, and getopt_long has
    // already stepped past the word, which puts it at optind - 1.
    return optopt != 0 ? std::string("-") + static_cast<char>(optopt) : argv[optind - 1];
}

std::string count_error(const char* option, const char* text, long long smallest,
                        long long largest) {
    return std::string(option) + ": " + quoted(text) + " is not a whole number from " +
           std::to_string(smallest) + " to " + std::to_string(largest);
}

// Reads getopt_long's global optarg, so it may be called only while handling an option that takes
// a value. `target` keeps its old value on failure, and the cast cannot lose anything because the
// limits passed in are int constants.
bool read_count(const char* option, long long smallest, long long largest, int& target,
                std::string& error) {
    long long value = 0;
    if (!parse_count(optarg, smallest, largest, value)) {
        error = count_error(option, optarg, smallest, largest);
        return false;
    }
    target = static_cast<int>(value);
    return true;
}

}  // namespace

// The limits and defaults are spelled out in this text, so it has to change together with the
// constants above and the defaults in CaptureOptions.
const char* usage_text() {
    return "Usage: tamsel-capture --out DIR [--seed N] [--fps N] [--frames N] [--every K]\n"
           "                      [--size WxH]\n"
           "Plays the Tamsel animation on a simulated clock and writes its frames as PNG.\n"
           "\n"
           "  --out DIR     folder for the pictures, created if missing (required)\n"
           "  --seed N      seed of the random camera paths, 0 to 4294967295 (default 1)\n"
           "  --fps N       frames a second of the simulated clock, 1 to 1000 (default 60)\n"
           "  --frames N    frames to play, 1 to 100000 (default: two whole cycles, 8 x fps)\n"
           "  --every K     keep frames 0, K, 2K, ... as PNG, 1 to 10000 (default 1)\n"
           "  --size WxH    window size, each side 32 to 4096 (default 640x480)\n"
           "  --help        print this and exit\n"
           "\n"
           "Writes DIR/frame-NNNNN.png for each kept frame, DIR/contact-sheet.png and the\n"
           "animated DIR/preview.png. Without a display it starts a private Xvfb of its own.\n";
}

ParseResult parse_options(int argc, char** argv, CaptureOptions& options, std::string& error) {
    static const option long_options[] = {
        {"out", required_argument, nullptr, 'o'},   {"seed", required_argument, nullptr, 's'},
        {"fps", required_argument, nullptr, 'f'},   {"frames", required_argument, nullptr, 'n'},
        {"every", required_argument, nullptr, 'e'}, {"size", required_argument, nullptr, 'z'},
        {"help", no_argument, nullptr, 'h'},        {nullptr, 0, nullptr, 0},
    };
    options = CaptureOptions{};
    opterr = 0;  // the messages below name the problem in our own words
    // getopt_long keeps its place in this global; starting again at 1 makes the result independent
    // of earlier scanning.
    optind = 1;
    bool frames_given = false;
    for (;;) {
        int index = -1;
        // The leading ':' tells a missing value apart from an unknown option.
        const int option = getopt_long(argc, argv, ":h", long_options, &index);
        if (option == -1) {
            break;
        }
        bool ok = true;
        switch (option) {
            case 'o':
                options.out_dir = optarg;
                // Catches "--out=" here, so that it gets its own message instead of the one for a
                // missing --out.
                ok = !options.out_dir.empty();
                if (!ok) {
                    error = "--out: the folder name is empty";
                }
                break;
            case 's': {
                long long seed = 0;
                // The seed does not go through read_count, because its upper limit does not fit in
                // an int.
                ok = parse_count(optarg, 0, largest_seed, seed);
                if (ok) {
                    options.seed = static_cast<std::uint32_t>(seed);
                } else {
                    error = count_error("--seed", optarg, 0, largest_seed);
                }
                break;
            }
            case 'f':
                ok = read_count("--fps", 1, largest_fps, options.fps, error);
                break;
            case 'n':
                ok = read_count("--frames", 1, largest_frames, options.frames, error);
                // Recorded apart from options.frames so that the default can be worked out after
                // the loop.
                frames_given = true;
                break;
            case 'e':
                ok = read_count("--every", 1, largest_every, options.every, error);
                break;
            case 'z':
                ok = parse_size(optarg, options.width, options.height);
                if (!ok) {
                    error = "--size: " + quoted(optarg) + " is not WIDTHxHEIGHT with sides from " +
                            std::to_string(smallest_side) + " to " + std::to_string(largest_side);
                }
                break;
            case 'h':
                // Returns at once: options after --help are not looked at, while a bad one before
                // it has already ended the parse with its error.
                return ParseResult::Help;
            case ':':
                // Only the long options take values, and each is a word of its own.
                error = "option " + quoted(argv[optind - 1]) + " needs a value";
                ok = false;
                break;
            default:
                error = "unknown option " + quoted(unknown_option(argv));
                ok = false;
                break;
        }
        if (!ok) {
            return ParseResult::Error;
        }
    }
    // getopt_long leaves the words that are not options from optind on, so this names the first
    // stray one.
    if (optind < argc) {
        error = "unexpected argument " + quoted(argv[optind]);
        return ParseResult::Error;
    }
    if (options.out_dir.empty()) {
        error = "--out DIR is required";
        return ParseResult::Error;
    }
    // Done after the loop because --fps may come anywhere on the line. At 25 fps a cycle has 4 *
    // 25 = 100 frames, so 200 are played; the largest fps gives 8000, well under largest_frames.
    if (!frames_given) {
        options.frames = 2 * frames_per_cycle(options.fps);
    }
    return ParseResult::Capture;
}
