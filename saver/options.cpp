/*
 * Turns the command line and the host's window variable into one SaverOptions, and answers two
 * questions about the result. parse_options reads and checks the options one at a time, then
 * refuses leftover words and modes that contradict each other, and only then picks the target,
 * where a later choice overwrites an earlier one: cover or wallpaper, root, the given window, the
 * host's window. The mode flags wait in locals until then, so their order on the command line does
 * not matter. The first problem found ends the parse with one message. runs_on_wayland and
 * holds_on_battery read the finished options and so come after a parse that returned Run.
 */
#include "saver/options.h"

#include <getopt.h>

#include <cstring>

#include "command_line/arguments.h"

namespace {

// Resource ids travel as 32 bits in the X protocol.
constexpr unsigned long long largest_window_id = 0xFFFFFFFFULL;

// Decimal, or hexadecimal after 0x, as xscreensaver and the desktops' savers write it.
bool parse_window_id(const std::string& text, unsigned long& id) {
    // A bare "0x" has no digit after the prefix, so it is not taken as hexadecimal and goes whole
    // to the decimal reading. "0x1a00007" goes on as "1a00007" in base 16, which is 27262983.
    const bool hexadecimal =
        text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    unsigned long long value = 0;
    // 0 is X's None and names no window. The upper bound is checked on the 64-bit value, before
    // the cast: where unsigned long has 32 bits, 4294967296 would otherwise wrap to 0.
    if (!parse_whole_number(hexadecimal ? text.substr(2) : text, hexadecimal ? 16 : 10, value) ||
        value == 0 || value > largest_window_id) {
        return false;
    }
    // Written only on success, so a refused text leaves the caller's id as it was.
    id = static_cast<unsigned long>(value);
    return true;
}

std::string window_id_error(const char* source, const std::string& text) {
    return std::string(source) + ": " + quoted(text) +
           " is not a window id (decimal, or hexadecimal after 0x)";
}

}  // namespace

// The defaults and ranges stand here as plain words, not built from the constants: a change to
// wallpaper_fps, largest_idle_seconds or the default fps has to be made here too. The text is one
// string literal, so the caller frees nothing.
const char* usage_text() {
    return "Usage: tamsel-saver [--root | --window-id ID | --fullscreen | --cover | --wallpaper |\n"
           "                    --idle SECONDS] [--fps N] [--seed N] [--max-pixels WxH]\n"
           "                    [--on-battery hold|run]\n"
           "The Tamsel animation as a screen saver: three ornament rings unfold, spin and fold\n"
           "away while a glowing core climbs from their centre.\n"
           "\n"
           "  --root          draw on the screen's root window\n"
           "  --window-id ID  draw on the window ID (decimal, or hexadecimal after 0x)\n"
           "  --fullscreen    with neither, open a window of its own that fills the screen\n"
           "                  (otherwise 640x480); any key ends it\n"
           "  --cover         on Wayland, cover every output above all windows until a key,\n"
           "                  a button, a touch or the pointer moves: the screen saver\n"
           "  --wallpaper     on Wayland, a live wallpaper below all windows on every output,\n"
           "                  until a signal\n"
           "  --idle SECONDS  on Wayland, wait until the session has been idle for SECONDS\n"
           "                  (1 to 4294967), then cover every output as --cover does; again\n"
           "                  after each ending, until a signal\n"
           "  --fps N         frames a second, 1 to 1000 (default 60; 20 for --wallpaper)\n"
           "  --seed N        seed of the random camera paths, 0 to 4294967295\n"
           "                  (default: the calendar second)\n"
           "  --max-pixels WxH  on Wayland, draw at most W x H pixels on each output, 32 to 4096\n"
           "                  a side, and let the compositor scale the frame up to the output:\n"
           "                  less power on a screen of many pixels (default: every pixel)\n"
           "  --on-battery hold|run\n"
           "                  on Wayland, on battery or in the power-saver profile: hold the\n"
           "                  last frame at no cost, or run (default: the wallpaper holds,\n"
           "                  the cover and the window run)\n"
           "  --help          print this and exit\n"
           "  --version       print the version and exit\n"
           "\n"
           "A window id in XSCREENSAVER_WINDOW, as screen-saver hosts pass it, wins over\n"
           "--window-id, which wins over --root. With WAYLAND_DISPLAY set and none of these,\n"
           "it runs natively on Wayland; otherwise on X (DISPLAY). Options may also be\n"
           "written with one dash (-root).\n";
}

// The options are complete only when this returns Run; after Help, Version or Error they hold
// whatever had been read by then.
ParseResult parse_options(int argc, char** argv, const char* host_window, SaverOptions& options,
                          std::string& error) {
    // The characters in the last column are just labels for the switch below, not short options,
    // so 'F' and 'f' can stand for different things. A new option needs a row here and a case
    // there; the row of nulls must stay last, as getopt stops at it.
    static const option long_options[] = {
        {"root", no_argument, nullptr, 'r'},
        {"window-id", required_argument, nullptr, 'w'},
        {"fullscreen", no_argument, nullptr, 'F'},
        {"fps", required_argument, nullptr, 'f'},
        {"seed", required_argument, nullptr, 's'},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'v'},
        {"cover", no_argument, nullptr, 'c'},
        {"wallpaper", no_argument, nullptr, 'p'},
        {"idle", required_argument, nullptr, 'i'},
        {"max-pixels", required_argument, nullptr, 'm'},
        {"on-battery", required_argument, nullptr, 'b'},
        {nullptr, 0, nullptr, 0},
    };
    options = SaverOptions{};
    opterr = 0;  // the messages below name the problem in our own words
    // getopt keeps its place in a global, so it is set back to the first argument for each parse.
    optind = 1;
    bool root = false;
    bool window_given = false;
    bool cover = false;
    bool wallpaper = false;
    std::vector<std::string> given;  // the options with values read so far
    for (;;) {
        // Stays -1 when no long option matched, so it has to be tested before it indexes the
        // table.
        int index = -1;
        // The leading ':' tells a missing value apart from an unknown option; there are no
        // short options, so a single dash always starts a long one.
        const int option = getopt_long_only(argc, argv, ":", long_options, &index);
        if (option == -1) {
            break;
        }
        // Only options with a value are checked for repetition: a repeated flag such as --cover
        // sets the same bool again, while two values could contradict each other. A missing value
        // (':') is left to its own message below.
        if (index >= 0 && long_options[index].has_arg == required_argument && option != ':' &&
            !given_once(long_options[index].name, given, error)) {
            return ParseResult::Error;
        }
        unsigned long long value = 0;
        switch (option) {
            case 'r':
                root = true;
                break;
            case 'w':
                window_given = true;
                // Checked at once, so a malformed --window-id is an error even when
                // XSCREENSAVER_WINDOW would have replaced it.
                if (!parse_window_id(optarg, options.window_id)) {
                    error = window_id_error("--window-id", optarg);
                    return ParseResult::Error;
                }
                break;
            case 'F':
                options.fullscreen = true;
                break;
            case 'c':
                cover = true;
                break;
            case 'p':
                wallpaper = true;
                break;
            case 'i':
                // The lower bound is 1 because 0 in idle_seconds means that --idle was not given.
                // At the upper one, 4294967 s make 4294967000 ms, which still fits 32 bits; one
                // second more would not.
                if (!read_whole_number("--idle", optarg, 1, largest_idle_seconds, value, error)) {
                    return ParseResult::Error;
                }
                options.idle_seconds = static_cast<unsigned>(value);
                break;
            case 'f':
                if (!read_whole_number("--fps", optarg, 1, largest_fps, value, error)) {
                    return ParseResult::Error;
                }
                options.fps = static_cast<int>(value);
                // The value alone cannot tell a wish from the default: --wallpaper --fps 60 keeps
                // 60, while --wallpaper alone goes down to 20.
                options.fps_given = true;
                break;
            case 's':
                if (!read_whole_number("--seed", optarg, 0, largest_seed, value, error)) {
                    return ParseResult::Error;
                }
                // 0 is a seed like the others; the optional, not the value, tells whether one was
                // given.
                options.seed = static_cast<std::uint32_t>(value);
                break;
            case 'm':
                if (!parse_frame_size(optarg, options.max_pixels_width,
                                      options.max_pixels_height)) {
                    error = "--max-pixels: " + quoted(optarg) +
                            " is not WIDTHxHEIGHT with sides from " +
                            std::to_string(smallest_side) + " to " + std::to_string(largest_side);
                    return ParseResult::Error;
                }
                break;
            case 'b':
                // The match is exact, so "Hold" is refused. No word selects ByMode: it is what
                // remains when the option is absent.
                if (std::strcmp(optarg, "hold") == 0) {
                    options.on_battery = OnBattery::Hold;
                } else if (std::strcmp(optarg, "run") == 0) {
                    options.on_battery = OnBattery::Run;
                } else {
                    error = "--on-battery: " + quoted(optarg) + " is neither hold nor run";
                    return ParseResult::Error;
                }
                break;
            case 'h':
                // Returns at once, so nothing after it is read and no combination is checked:
                // --help --bogus prints the help, --bogus --help is an error.
                return ParseResult::Help;
            case 'v':
                return ParseResult::Version;
            case ':':
                // A value can be missing only at the end of the line, and getopt has already
                // stepped past the option, so the word before optind is the option as it was
                // typed.
                error = "option " + quoted(argv[optind - 1]) + " needs a value";
                return ParseResult::Error;
            default:
                // getopt accepts a beginning that fits one option: --fu is --fullscreen, but --f
                // fits --fps as well and ends up here.
                error = "unknown or ambiguous option " + quoted(refused_option(argv));
                return ParseResult::Error;
        }
    }
    // getopt moves words that are not options behind the others, so what is left from optind on is
    // what no option took.
    if (optind < argc) {
        error = "unexpected argument " + quoted(argv[optind]);
        return ParseResult::Error;
    }
    if (options.fullscreen && (root || window_given)) {
        error = "--fullscreen is for a window of its own, not for a given one";
        return ParseResult::Error;
    }
    const bool idle = options.idle_seconds != 0;
    // --idle counts as a kind of its own although it ends in the same target as --cover: --cover
    // --idle 60 adds up to 2 and is refused.
    const int own_kinds =
        (options.fullscreen ? 1 : 0) + (cover ? 1 : 0) + (wallpaper ? 1 : 0) + (idle ? 1 : 0);
    if (own_kinds > 1) {
        error = "--fullscreen, --cover, --wallpaper and --idle exclude each other";
        return ParseResult::Error;
    }
    if ((cover || wallpaper || idle) && (root || window_given)) {
        // At most one of the three is set here, as the count above has passed, so the last branch
        // can only mean --idle.
        error = std::string(cover       ? "--cover"
                            : wallpaper ? "--wallpaper"
                                        : "--idle") +
                " draws on surfaces of its own, not on a given window";
        return ParseResult::Error;
    }
    // A host that hands the saver a window has its own idle watch: the two would fight.
    if (idle && host_window != nullptr && *host_window != '\0') {
        error = "--idle watches the session itself, but XSCREENSAVER_WINDOW names a host's window";
        return ParseResult::Error;
    }
    // Both modes share the target; a nonzero idle_seconds is what tells them apart afterwards.
    if (cover || idle) {
        options.target = Target::Cover;
    } else if (wallpaper) {
        options.target = Target::Wallpaper;
        options.fps = options.fps_given ? options.fps : wallpaper_fps;
    }
    // A window that the host names wins over --root: xscreensaver's settings dialog adds
    // --window-id for its preview to a command line that says --root.
    if (window_given) {
        options.target = Target::GivenWindow;
        options.window_source = "--window-id";
    } else if (root) {
        options.target = Target::Root;
    }
    if (host_window != nullptr && *host_window != '\0') {
        // An unreadable id in the variable is an error, not a reason to fall back on --root or
        // --window-id. An empty variable counts as unset.
        if (!parse_window_id(host_window, options.window_id)) {
            error = window_id_error("XSCREENSAVER_WINDOW", host_window);
            return ParseResult::Error;
        }
        options.target = Target::GivenWindow;
        options.window_source = "XSCREENSAVER_WINDOW";
        options.fullscreen = false;
        // Undoes what the command line chose for a mode that no longer applies: --wallpaper had
        // lowered the rate to 20, and on the host's window it goes back to 60 unless --fps was
        // given.
        options.fps = options.fps_given ? options.fps : SaverOptions{}.fps;
    }
    return ParseResult::Run;
}

// Root and given windows belong to X, so they stay there even in a Wayland session. False does not
// mean that an X window was asked for: a cover or wallpaper without WAYLAND_DISPLAY gives false
// too.
bool runs_on_wayland(const SaverOptions& options, const char* wayland_display) {
    const bool x_window = options.target == Target::Root || options.target == Target::GivenWindow;
    return !x_window && wayland_display != nullptr && *wayland_display != '\0';
}

// Goes by the final target, so a --wallpaper that a host's window replaced does not hold by
// default. With Run both halves are false, for the wallpaper too.
bool holds_on_battery(const SaverOptions& options) {
    return options.on_battery == OnBattery::Hold ||
           (options.on_battery == OnBattery::ByMode && options.target == Target::Wallpaper);
}
