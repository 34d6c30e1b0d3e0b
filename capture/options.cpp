/*
 * Turns the argument words into a CaptureOptions, or into a one-line message about the first
 * problem met. A loop over getopt_long_only checks and stores each option's value by itself; the
 * rules that tie options together, and the frame count that depends on the frame rate, wait until
 * the loop has read every word. The processor count gives the default number of encoders, which
 * both the parser and the help text take from the same function, so that what --help prints is
 * what a capture uses. Parsing goes through getopt's global variables, so two threads must not
 * parse at once.
 */
#include "capture/options.h"

#include <getopt.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "command_line/arguments.h"
#include "processors/usable_processors.h"

namespace {

// Bounds that keep a capture within what a disk takes: at most 100 000 frames
// (frame-00000 to frame-99999).
constexpr int largest_frames = 100000;
constexpr int largest_every = 10000;
constexpr int largest_jobs = 64;
// --seconds: a decimal number with at most this many digits after the point.
constexpr int seconds_decimals = 3;
// Reached only at 1 frame a second, where it is largest_frames frames. At a higher rate the frame
// count is the tighter bound: at 60 a second 1666 s make 99960 frames and 1667 s already too many,
// which parse_options finds once the rate is known.
constexpr long long largest_seconds = 100000;

// Seconds as a decimal number ("8", "2.5", "0.25") in thousandths, 1 to largest_seconds * 1000;
// `decimals_given`, when it is more than seconds_decimals, tells a number with more decimals than
// are taken from one that is no number.
bool parse_seconds(const char* text, long long& thousandths, int& decimals_given) {
    // Cleared first, so that a return for any other reason leaves 0 and the caller's message
    // speaks of no number.
    decimals_given = 0;
    long long value = 0;
    int decimals = -1;  // digits after the point, once there is one
    bool digits = false;
    for (const char* at = text; *at != '\0'; ++at) {
        // Only the first point is taken here. A second one, as in "1.2.3", finds decimals no
        // longer negative and falls to the digit test, which refuses it.
        if (*at == '.' && decimals < 0) {
            decimals = 0;
            continue;
        }
        if (*at < '0' || *at > '9') {
            return false;
        }
        // A digit beyond the third decimal. "1.2345" stops at the 5 with decimals at 3 and one
        // digit left, so 4 are reported; in "1.2345x" what is left is not all digits, so the count
        // stays 0 and the text is simply no number.
        if (decimals == seconds_decimals) {
            if (std::strspn(at, "0123456789") == std::strlen(at)) {
                decimals_given = decimals + static_cast<int>(std::strlen(at));
            }
            return false;
        }
        digits = true;
        value = value * 10 + (*at - '0');
        if (decimals >= 0) {
            ++decimals;
        }
        // Tested at each digit, so that a long row of digits cannot overflow: value is at most 100
        // 000 000 before the next multiplication by ten. It is not yet scaled here, so "100001"
        // passes and is refused at the end.
        if (value > largest_seconds * 1000) {
            return false;
        }
    }
    // Brings every number to thousandths: "2.5" arrives as 25 with one decimal and is multiplied
    // twice, to 2500; "8" has no point, counts as no decimals and becomes 8000.
    for (int scale = std::max(decimals, 0); scale < seconds_decimals; ++scale) {
        value *= 10;
    }
    // Written even when the range test below refuses it, so callers may use it only after true.
    thousandths = value;
    // An empty text, a lone point and "0.000" all arrive here as 0 and are refused, as is
    // "100001", by now 100 001 000.
    return digits && value >= 1 && value <= largest_seconds * 1000;
}

// "clip.mp4" has a name; ".mp4" and "shots/.mp4" have only the ending, and would be hidden files.
bool only_an_ending(std::string_view path) {
    // The name has only an ending when its last point is also its first character, so ".a.mp4"
    // passes. A name without a point would pass too; parse_options asks only after the ending has
    // been recognised.
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return name.rfind('.') == 0;
}

// Reads getopt's current optarg, so it must be called before the next getopt_long_only. The bounds
// are ints, so a value within them fits the cast; `smallest` must not be negative, as it is made
// unsigned. On failure `target` keeps its value.
bool read_count(const char* option, int smallest, int largest, int& target, std::string& error) {
    unsigned long long value = 0;
    if (!read_whole_number(option, optarg, static_cast<unsigned long long>(smallest),
                           static_cast<unsigned long long>(largest), value, error)) {
        return false;
    }
    target = static_cast<int>(value);
    return true;
}

}  // namespace

// Measured with taskset on 2, 4 and 8 processors, the GL and its X server on the same ones, beside
// up to three rasteriser threads: on four processors three encoders drew a default capture a
// fifth faster than four, as the GL's thread and the X server need most of one; on two, two
// encoders beat one. Beyond six encoders the GL's single producing thread is the limit, and more
// only take processors from other programs.
int default_jobs() {
    const int processors = usable_processor_count();
    // One or two processors give as many encoders; 3 give 2, 4 give 3, and from 7 on it stays at
    // 6.
    return processors <= 2 ? processors : std::min(processors - 1, 6);
}

// Two processors give 2 threads, sixteen give 3.
int default_rasteriser_threads() {
    return std::min(usable_processor_count(), 3);
}

// The text is built at the first call and kept until the program ends, so the pointer stays valid
// and the caller must not free it. The two numbers in it are those of that first call.
const char* usage_text() {
    static const std::string text =
        std::string(
            "Usage: tamsel-capture (--out DIR | --video FILE | both) [--seed N] [--fps N]\n"
            "                      [--frames N | --seconds S] [--every K] [--size WxH]\n"
            "                      [--jobs N] [--progress | --quiet]\n"
            "Plays the Tamsel animation on a simulated clock and writes its frames as PNG\n"
            "pictures, as a video, or both.\n"
            "\n"
            "  --out DIR      folder for the pictures, created if missing\n"
            "  --video FILE   a video of every frame; its ending picks the format:\n"
            "                   .mp4   H.264, plays in browsers and on phones\n"
            "                   .webm  VP9\n"
            "                   .gif   looping, one palette for the clip; at most 50 frames\n"
            "                          a second, as GIF counts hundredths: faster captures\n"
            "                          keep the frame nearest each 1/50 s, so the motion\n"
            "                          keeps its speed\n"
            "                 MP4 and WebM play at --fps; odd sides lose their last column\n"
            "                 or row, as both need even sides\n"
            "  --seed N       seed of the random camera paths, 0 to 4294967295 (default 1)\n"
            "  --fps N        frames a second of the simulated clock, 1 to 1000 (default 60)\n"
            "  --frames N     frames to play, 1 to 100000 (default: two whole cycles, 8 x fps)\n"
            "  --seconds S    or seconds to play, such as 8 or 2.5: S x fps frames, rounded\n"
            "  --every K      keep frames 0, K, 2K, ... as PNG, 1 to 10000 (default 1)\n"
            "  --size WxH     frame size, each side 32 to 4096 (default 640x480)\n"
            "  --jobs N       threads that compress pictures, 1 to 64; the files are the same\n"
            "                 whatever N is. By default one for each processor that the\n"
            "                 capture may use (its affinity, as taskset or a container's\n"
            "                 cpuset sets it) but one, which the GL needs, on three or\n"
            "                 more, at most 6: here ") +
        std::to_string(default_jobs()) +
        ". Mesa's software\n"
        "                 rasteriser draws with a thread a processor, at most 3 (here " +
        std::to_string(default_rasteriser_threads()) +
        "),\n"
        "                 unless LP_NUM_THREADS says otherwise\n"
        "  --progress     show progress also when standard error is not a terminal;\n"
        "                 on a terminal the bar fits its width\n"
        "  --quiet        show no progress and no summary (not with --progress)\n"
        "  --version      print the version and exit\n"
        "  --help         print this and exit\n"
        "\n"
        "Options may be written with one dash too (-out DIR).\n"
        "\n"
        "Writes DIR/frame-NNNNN.png for each kept frame, DIR/contact-sheet.png and the\n"
        "animated DIR/preview.png, at most 320 pixels wide and 600 frames long: a capture\n"
        "that keeps more shows every second, third, ... kept frame in it, each for as\n"
        "long, so that it plays at the capture's speed. Frames are drawn offscreen;\n"
        "without a display it starts a private Xvfb for the GL. Memory is bounded in\n"
        "bytes at any size: at 4096x4096 a capture peaks below 512 MiB for pictures and\n"
        "768 MiB for .mp4 or .gif (.webm some 1.5 GiB, most of it the VP9 encoder's own).\n"
        "The same arguments give the same bytes.\n"
        "\n"
        "Files are written into hidden folders and moved into place together once the\n"
        "whole capture has succeeded; then frame-NNNNN.png files in DIR that it did not\n"
        "write are removed (files of any other name never are). A capture that fails or\n"
        "is stopped (SIGINT, SIGTERM, SIGHUP) changes no file that was there; one stopped\n"
        "after its last frame is written completes first.\n"
        "Exit status: 0 done; 2 bad arguments, or an output path that cannot be made;\n"
        "1 a failure during the capture. A stop ends by its signal (130, 143, 129).\n";
    return text.c_str();
}

// On Error, `options` may be partly filled and must not be used. --help and --version return as
// soon as they are met: a mistake before them is still reported, while the words after them are
// not looked at and no output needs to be named.
ParseResult parse_options(int argc, char** argv, CaptureOptions& options, std::string& error) {
    static const option long_options[] = {
        {"out", required_argument, nullptr, 'o'},   {"seed", required_argument, nullptr, 's'},
        {"fps", required_argument, nullptr, 'f'},   {"frames", required_argument, nullptr, 'n'},
        {"every", required_argument, nullptr, 'e'}, {"size", required_argument, nullptr, 'z'},
        {"video", required_argument, nullptr, 'v'}, {"seconds", required_argument, nullptr, 't'},
        {"jobs", required_argument, nullptr, 'j'},  {"progress", no_argument, nullptr, 'p'},
        {"quiet", no_argument, nullptr, 'q'},       {"version", no_argument, nullptr, 'V'},
        {"help", no_argument, nullptr, 'h'},        {nullptr, 0, nullptr, 0},
    };
    // Nothing that the caller had in `options` survives.
    options = CaptureOptions{};
    options.jobs = default_jobs();
    opterr = 0;  // the messages below name the problem in our own words
    // getopt keeps its place between calls; this starts it at the first word after the program's
    // name.
    optind = 1;
    std::vector<std::string> given;  // the options with values read so far
    bool frames_given = false;
    const char* seconds_text = nullptr;
    long long seconds_thousandths = 0;
    for (;;) {
        // Set anew each turn: getopt_long_only writes it only for a long option that it
        // recognised, and an index left from the turn before would be taken for this one's.
        int index = -1;
        // The leading ':' tells a missing value apart from an unknown option; there are no
        // short options, so a single dash starts a long one too (-out DIR), as in the saver.
        const int option = getopt_long_only(argc, argv, ":", long_options, &index);
        if (option == -1) {
            break;
        }
        // Asked before the switch, so a refused option changes no field. The table's name is used,
        // so an abbreviation counts as the same option. Flags are left out, as giving one twice
        // sets the same true again.
        if (index >= 0 && long_options[index].has_arg == required_argument && option != ':' &&
            !given_once(long_options[index].name, given, error)) {
            return ParseResult::Error;
        }
        bool ok = true;
        switch (option) {
            case 'o':
                options.out_dir = optarg;
                ok = !options.out_dir.empty();
                if (!ok) {
                    error = "--out: the folder name is empty";
                }
                break;
            case 's': {
                unsigned long long seed = 0;
                // Not through read_count, whose int cannot hold seeds up to 4294967295.
                ok = read_whole_number("--seed", optarg, 0, largest_seed, seed, error);
                if (ok) {
                    options.seed = static_cast<std::uint32_t>(seed);
                }
                break;
            }
            case 'f':
                ok = read_count("--fps", 1, largest_fps, options.fps, error);
                break;
            case 'n':
                ok = read_count("--frames", 1, largest_frames, options.frames, error);
                // Noted apart from the value, so that the checks after the loop can tell a given
                // count from the default.
                frames_given = true;
                break;
            case 'e':
                ok = read_count("--every", 1, largest_every, options.every, error);
                break;
            case 'z':
                ok = parse_frame_size(optarg, options.width, options.height);
                if (!ok) {
                    error = "--size: " + quoted(optarg) + " is not WIDTHxHEIGHT with sides from " +
                            std::to_string(smallest_side) + " to " + std::to_string(largest_side);
                }
                break;
            case 'v':
                options.video_path = optarg;
                if (options.video_path.empty()) {
                    error = "--video: the file name is empty";
                    ok = false;
                } else if (!video_format_of(options.video_path, options.video_format)) {
                    error = "--video: " + quoted(optarg) + " does not end in .mp4, .webm or .gif";
                    ok = false;
                } else if (only_an_ending(options.video_path)) {
                    error = "--video: " + quoted(optarg) + " has no name before its ending";
                    ok = false;
                }
                break;
            case 't': {
                // Kept because optarg changes with the next option. It points into argv, serves
                // the later message, and by not being null tells that --seconds was given.
                seconds_text = optarg;
                int decimals_given = 0;
                ok = parse_seconds(optarg, seconds_thousandths, decimals_given);
                // parse_seconds has returned false here too; this comes first because its message
                // is the more exact one.
                if (decimals_given > seconds_decimals) {
                    error = "--seconds: " + quoted(optarg) + " has " +
                            std::to_string(decimals_given) + " decimals: at most " +
                            std::to_string(seconds_decimals) + " are taken";
                } else if (!ok) {
                    error = "--seconds: " + quoted(optarg) +
                            " is not a number of seconds from 0.001 to " +
                            std::to_string(largest_seconds);
                }
                break;
            }
            case 'j':
                ok = read_count("--jobs", 1, largest_jobs, options.jobs, error);
                break;
            case 'p':
                options.progress = true;
                break;
            case 'q':
                options.quiet = true;
                break;
            case 'V':
                return ParseResult::Version;
            case 'h':
                return ParseResult::Help;
            case ':':
                // Only the long options take values, and each is a word of its own.
                error = "option " + quoted(argv[optind - 1]) + " needs a value";
                ok = false;
                break;
            // getopt_long_only answers alike for a name that fits no option and for a beginning
            // that fits several, such as --se for --seed and --seconds.
            default:
                error = "unknown or ambiguous option " + quoted(refused_option(argv));
                ok = false;
                break;
        }
        if (!ok) {
            return ParseResult::Error;
        }
    }
    // GNU getopt moves words that are no options behind the options, so this is the first of them
    // wherever it stood.
    if (optind < argc) {
        error = "unexpected argument " + quoted(argv[optind]);
        return ParseResult::Error;
    }
    // From here on the rules are about several options together, so their order on the command
    // line does not matter.
    if (options.out_dir.empty() && options.video_path.empty()) {
        error = "--out DIR or --video FILE is required";
        return ParseResult::Error;
    }
    if (options.progress && options.quiet) {
        error = "--progress and --quiet contradict each other: give one";
        return ParseResult::Error;
    }
    if (frames_given && seconds_text != nullptr) {
        error = "--frames and --seconds say the same: give one";
        return ParseResult::Error;
    }
    if (seconds_text != nullptr) {
        // Done after the loop, as --fps may follow --seconds. Adding 500 rounds halves up: 2.5 s
        // at 25 a second is 62500 thousandths of a frame, and so 63 frames. 0.001 s at 60 a second
        // comes to 0 and is refused below.
        const long long frames = (seconds_thousandths * options.fps + 500) / 1000;
        if (frames < 1 || frames > largest_frames) {
            error = "--seconds: " + quoted(seconds_text) + " at " + std::to_string(options.fps) +
                    " frames a second is " + std::to_string(frames) + " frames, not 1 to " +
                    std::to_string(largest_frames);
            return ParseResult::Error;
        }
        options.frames = static_cast<int>(frames);
    } else if (!frames_given) {
        // At the default 60 frames a second this is 2 * 240 = 480 frames, or 8 seconds.
        options.frames = 2 * frames_per_cycle(options.fps);
    }
    return ParseResult::Capture;
}
