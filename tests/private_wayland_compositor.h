// A Wayland compositor of a test's own, as tests/private_x_server.h is an X server of its own:
// headless sway (wlroots: layer shell, screenshots, virtual keyboard and pointer) or headless
// weston (no layer shell). Nothing is drawn on a screen; the pixels are read back with grim.
//
// The compositor runs as `nobody` when the test runs as root (sway refuses root), with a private
// XDG_RUNTIME_DIR (mode 0700) and configuration in a folder under /tmp, which `nobody` can reach
// wherever the build tree lies; the test's own processes, root, reach its sockets all the same.
// Run as another user, the test starts it as that user. It is killed with the test if the test
// dies.
//
// Use:
//     PrivateCompositor compositor;
//     std::string error;
//     ASSERT_TRUE(start_private_compositor({}, compositor, error)) << error;
//     StartedTool saver = start_tool(under_compositor(compositor, {TAMSEL_SAVER, "--cover"}),
//                                    scratch);
//     ...                            // list_windows, take_screenshot, type_characters("a")
//     stop_private_compositor(compositor, SIGTERM);
//
// Outputs: sway 1.7's headless outputs can be added (`create_output`) but never removed. A test
// that removes outputs asks for `removable_outputs`: the compositor under test then runs nested
// on the Wayland backend of a second, headless sway, its outputs are windows of that one
// (named WL-1, WL-2, ...), and closing such a window unplugs the output. Otherwise the outputs
// are HEADLESS-1, HEADLESS-2, ...
//
// sway's IPC lists windows (list_windows) and outputs (list_outputs) but not layer-shell
// surfaces: a test sees a cover or a wallpaper in screenshots, over or under a solid window.
//
// Keys go through wtype, which plugs in a keyboard of its own for each run (a client that took
// the seat's keyboard before must take the new one when it comes). Pointer motion and buttons go
// through tests/wayland_virtual_pointer, a pointer plugged in from the compositor's start to its
// end, as a mouse is. A window to cover or to lie under is
// tests/wayland_solid_window (start_solid_window), which is also a panel (start_panel).
//
// For events that neither compositor can be made to send (touch, a seat of an old version, a key
// held as a client starts), tests/wayland_scripted_compositor.h is a compositor in the test's own
// process.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "image/rgb_image.h"
#include "tests/tool_run.h"

enum class CompositorKind {
    Sway,    // headless sway 1.7: layer shell, screencopy, virtual keyboard and pointer
    Weston,  // headless weston with its desktop shell: xdg-shell, no layer shell
    // headless mutter (GNOME's) on a session bus of its own: no layer shell, no idle protocol, no
    // screenshots; its idle monitor on the bus, and input through its remote desktop (below)
    Mutter,
};

struct CompositorOptions {
    CompositorKind kind = CompositorKind::Sway;
    int width = 640;  // the first output's size, in pixels
    int height = 480;
    int scale = 1;                   // sway only: the first output's scale
    bool removable_outputs = false;  // sway only: nested, so that remove_output works
    bool xwayland = false;           // sway only: X clients through XWayland (xwayland_display)
    // sway only: draw the pointer's cursor. Off, sway hides it a millisecond after it last
    // moved, so that screenshots show only the clients' surfaces; on, for tests of a client
    // that hides it itself.
    bool show_cursor = false;
    std::vector<std::string> config_lines;  // added to sway's configuration, such as for_window
    // mutter only: the sizes of its virtual monitors after the first
    std::vector<std::pair<int, int>> more_outputs;
};

struct sd_bus;

struct PrivateCompositor {
    CompositorKind kind = CompositorKind::Sway;
    pid_t pid = -1;               // the compositor that clients reach
    pid_t outer_pid = -1;         // with removable outputs: the headless sway it runs in
    std::string folder;           // its private folder under /tmp: runtime folder, config, logs
    std::string runtime_dir;      // XDG_RUNTIME_DIR
    std::string wayland_display;  // the socket's name in runtime_dir
    std::string sway_socket;      // sway's IPC socket; empty for weston
    std::string outer_sway_socket;
    std::string log_path;  // the compositor's standard output and error
    // sway: the test pointer, plugged in for the compositor's whole run, and a socket to it.
    pid_t pointer_pid = -1;
    int pointer_channel = -1;
    // mutter: its session bus (the daemon and its address), and the one connection to it that
    // the test's calls go through; the remote desktop's session, and its input devices, end
    // with that connection.
    pid_t bus_pid = -1;
    std::string bus_address;
    sd_bus* session_bus = nullptr;
    std::string remote_session;      // the session's object path once started
    pid_t session_manager_pid = -1;  // a stand-in for GNOME's session manager, once started
};

// Starts the compositor and waits (generously, for a loaded machine) until it takes clients and
// has its first output. False, with the reason and the end of its log in `error`, otherwise.
bool start_private_compositor(const CompositorOptions& options, PrivateCompositor& compositor,
                              std::string& error);

// Ends the compositor (and the one it is nested in) with the signal, waits for it and removes
// its folder; nothing if it is not running. SIGKILL makes "the compositor went away".
void stop_private_compositor(PrivateCompositor& compositor, int signal_number);

// Whether the compositor still runs.
bool compositor_is_running(const PrivateCompositor& compositor);

// What the compositor wrote to its log so far.
std::string compositor_log(const PrivateCompositor& compositor);

// "NAME=value" settings that put a program on this compositor: WAYLAND_DISPLAY, XDG_RUNTIME_DIR
// and, for sway, SWAYSOCK. (For x11_session's Launch::environment.)
std::vector<std::string> compositor_environment(const PrivateCompositor& compositor);

// The command run with those settings: `env SETTINGS... command...`, for run_tool and start_tool.
std::vector<std::string> under_compositor(const PrivateCompositor& compositor,
                                          const std::vector<std::string>& command);

// Runs `swaymsg WORDS...` on the compositor under test; its reply (JSON) in `reply`. True if
// swaymsg reports success.
bool swaymsg(const PrivateCompositor& compositor, const std::vector<std::string>& words,
             std::string& reply);

// An output as sway's get_outputs lists it.
struct OutputInfo {
    std::string name;
    bool active = false;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
std::vector<OutputInfo> list_outputs(const PrivateCompositor& compositor);

// Adds an output of the given size; its name in `name`. Waits until sway lists it active.
bool add_output(PrivateCompositor& compositor, int width, int height, std::string& name,
                std::string& error);

// Unplugs the output (only with removable_outputs) and waits until sway no longer lists it.
bool remove_output(PrivateCompositor& compositor, const std::string& name, std::string& error);

// A window (view) in sway's tree, as get_tree lists it.
struct WindowInfo {
    long id = 0;
    std::string name;    // the title
    std::string app_id;  // empty for X11 windows
    std::string shell;   // "xdg_shell" or "xwayland"
    long pid = 0;
    std::string output;  // the output whose workspace holds it
    int x = 0;           // the window's content, in layout coordinates
    int y = 0;
    int width = 0;
    int height = 0;
    bool fullscreen = false;
    bool floating = false;
    bool focused = false;
    bool visible = false;
};
std::vector<WindowInfo> list_windows(const PrivateCompositor& compositor);

// Waits until a window whose title or app id is `title_or_app_id` is listed and visible; false
// after the timeout. Its record in `window`.
bool wait_for_listed_window(const PrivateCompositor& compositor, const std::string& title_or_app_id,
                            double timeout_seconds, WindowInfo& window);

// A screenshot by grim of one output, or of the whole layout for an empty name.
bool take_screenshot(const PrivateCompositor& compositor, const std::string& output,
                     RgbImage& image, std::string& error);

// Takes screenshots until one satisfies `wanted` (a compositor shows a client's new picture at
// its next frame, after the client has committed it); the last one in `image`. False after the
// timeout or if grim fails.
bool wait_for_screenshot(const PrivateCompositor& compositor, const std::string& output,
                         bool (*wanted)(const RgbImage& image, const void* context),
                         const void* context, double timeout_seconds, RgbImage& image,
                         std::string& error);

// Types the text as keys with wtype, after the pause that wtype needs for its keymap to reach
// the focused client (without it the first key is lost).
bool type_characters(const PrivateCompositor& compositor, const std::string& text);

// Presses and releases a key by its XKB name ("Left", "F1", "Escape") with wtype.
bool press_named_key(const PrivateCompositor& compositor, const std::string& key_name);

// mutter: starts a session of its remote desktop, whose virtual keyboard and pointer then join
// the seat (its seat has no input devices before). move_pointer and press_key_code go through it.
bool start_remote_input(PrivateCompositor& compositor, std::string& error);

// mutter: a stand-in for GNOME's session manager on its bus (python3-dbusmock), with
// org.gnome.SessionManager's InhibitedActions, where applications' idle inhibitors show, as
// mutter's idle monitor reads it: set_idle_inhibited sets or clears its idle flag.
bool start_session_manager(PrivateCompositor& compositor, std::string& error);
bool set_idle_inhibited(const PrivateCompositor& compositor, bool inhibited);

// mutter: presses and releases the key of the Linux event code (KEY_A is 30).
bool press_key_code(const PrivateCompositor& compositor, unsigned code);

// Moves the pointer by (dx, dy) pixels.
bool move_pointer(const PrivateCompositor& compositor, int dx, int dy);

// Presses and releases a pointer button: "left", "right", "middle" or a Linux event code.
bool click_pointer_button(const PrivateCompositor& compositor, const std::string& button);

// Waits up to `timeout_seconds` until the tool's standard output holds `text`.
bool wait_for_output(const StartedTool& tool, const std::string& text, double timeout_seconds);

// How many pixels of the picture are the colour 0xRRGGBB.
long pixels_of_colour(const RgbImage& image, std::uint32_t colour);

// Screenshot checks for wait_for_screenshot, with a std::uint32_t colour 0xRRGGBB as context:
// the whole picture of that colour (a window that nothing covers); the scene's black sky with a
// ring or two on it and none of that colour (the saver over that window).
bool shows_only_colour(const RgbImage& image, const void* colour);
bool shows_the_scene_without(const RgbImage& image, const void* colour);

// How many channels of two pictures differ (-1 for pictures of other sizes); and the screenshot
// check that the picture is, bit for bit, the RgbImage given as context.
long channels_differing(const RgbImage& a, const RgbImage& b);
bool same_picture(const RgbImage& image, const void* expected);

// The solid-colour test window: RRGGBB, full screen on the named output (none: a plain window).
// Waits until it shows a picture; its run ends with stop_solid_window. pid -1 if it did not show.
StartedTool start_solid_window(const PrivateCompositor& compositor, const std::string& colour,
                               const std::string& fullscreen_output, const std::string& scratch);
void stop_solid_window(StartedTool& window);

// The test window as a panel (tamsel-test-window --panel): a layer surface of the top layer along
// the first output's top, `height` pixels high, that keeps them for itself as a desktop's bar
// does. Waits until it shows; ends with stop_solid_window. pid -1 if it did not show.
StartedTool start_panel(const PrivateCompositor& compositor, const std::string& colour, int height,
                        const std::string& scratch);

// The X display of XWayland (with options.xwayland), ":N", for X programs' DISPLAY, open to
// clients of every local user; empty if sway offers none. XWayland starts with this call.
std::string xwayland_display(const PrivateCompositor& compositor);
