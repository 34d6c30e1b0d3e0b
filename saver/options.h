// The command line and the environment of tamsel-saver.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Where the saver draws.
enum class Target {
    OwnWindow,    // a window of its own, for trying it out
    Root,         // the screen's root window
    GivenWindow,  // a window that a host created
    Cover,        // on Wayland, every output, above all windows: the screen saver
    Wallpaper,    // on Wayland, every output, below all windows
};

// What the Wayland host does while the machine runs on battery or saves power.
enum class OnBattery {
    ByMode,  // the wallpaper holds its last frame; the cover and the window run
    Run,     // every mode runs
    Hold,    // every mode holds its last frame
};

struct SaverOptions {
    Target target = Target::OwnWindow;
    unsigned long window_id = 0;     // for GivenWindow
    const char* window_source = "";  // where the id came from, for messages
    bool fullscreen = false;         // for OwnWindow
    int fps = 60;
    bool fps_given = false;
    std::optional<std::uint32_t> seed;  // the calendar second when not given
    // With --idle: the Cover, shown each time the session has been idle this long; 0 without.
    unsigned idle_seconds = 0;
    // On Wayland, the most pixels a frame has across and down (--max-pixels); 0 for no cap.
    int max_pixels_width = 0;
    int max_pixels_height = 0;
    OnBattery on_battery = OnBattery::ByMode;
};

// The longest --idle: the idle protocols take the time in 32-bit milliseconds.
constexpr unsigned largest_idle_seconds = 4294967;

enum class ParseResult { Run, Help, Version, Error };

// Reads the options with getopt_long_only, so that a host's "-root" or "-window-id ID" works as
// "--root" and "--window-id ID" do; then `host_window`, the value of XSCREENSAVER_WINDOW (null or
// empty when unset). A window that a host names wins over --root: XSCREENSAVER_WINDOW first,
// then --window-id. On Error, `error` is a one-line message.
ParseResult parse_options(int argc, char** argv, const char* host_window, SaverOptions& options,
                          std::string& error);

// Whether the saver runs natively on Wayland: with WAYLAND_DISPLAY (`wayland_display`, null or
// empty when unset) set, and no window of X's asked for.
bool runs_on_wayland(const SaverOptions& options, const char* wayland_display);

// Whether the frames hold while the machine runs on battery or saves power: by default only the
// wallpaper's, which nobody asked to watch.
bool holds_on_battery(const SaverOptions& options);

// The frames a second of the wallpaper where --fps does not say: it runs all day, and a slow
// pace spares the processor while the motion stays smooth to an eye that passes by.
constexpr int wallpaper_fps = 20;

// The text that --help prints.
const char* usage_text();
