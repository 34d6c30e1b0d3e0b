// A Wayland compositor inside the test's own process, for the events that sway cannot be made to
// send: touch, a seat of an old version, a key already held when a client takes the keyboard, a
// scroll or a motion along one axis, a seat whose devices go, fractional scales, an output that
// comes and goes in one batch, a layer surface configured at 0 x 0 or closed. It offers
// wl_compositor, wl_shm (libwayland's own), a wl_output for each output asked for, one wl_seat,
// wlroots' layer shell, the viewporter and fractional scales, and keeps the last picture that
// each surface committed, so that a test can read what a client drew at the size it was given.
//
// Nothing runs behind the test's back: the compositor answers its clients only while the test
// serves it (serve_until, serve_for, serve_until_tool_ends), and every event that a test sends
// goes out at the next of those.
//
// Use:
//     ScriptedCompositor compositor;
//     ASSERT_TRUE(start_scripted_compositor({}, compositor, error)) << error;
//     StartedTool saver = start_tool(under_scripted_compositor(compositor, {TAMSEL_SAVER,
//                                    "--cover"}), scratch);
//     ASSERT_TRUE(serve_until(compositor, covers_every_output, 30));
//     send_touch_down(compositor, 0, 10, 10);
//     const ToolRun run = serve_until_tool_ends(compositor, saver, 20);
//     stop_scripted_compositor(compositor);
#pragma once

#include <wayland-server-protocol.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/tool_run.h"

struct ScriptedOutputSize {
    int width;  // pixels
    int height;
};

struct ScriptedCompositorOptions {
    std::vector<ScriptedOutputSize> outputs = {{640, 480}};
    std::uint32_t seat_version = 7;
    std::uint32_t seat_capabilities =
        WL_SEAT_CAPABILITY_KEYBOARD | WL_SEAT_CAPABILITY_POINTER | WL_SEAT_CAPABILITY_TOUCH;
    // Keys (Linux event codes) held down as a surface takes the keyboard: its enter lists them.
    std::vector<std::uint32_t> keys_held = {};
    // The runtime folder of another scripted compositor's to share (its socket then has another
    // name there); empty for a folder of its own.
    std::string shared_runtime_dir;
    // The outputs' scales in their order, in 120ths (240: 2, 180: 1.5), which wl_output tells
    // rounded up; 120 for those past its end.
    std::vector<int> output_scales;
    // Layer surfaces configured at 0 x 0, which leaves their size to the client.
    bool zero_configures = false;
    // Each new layer surface closed at its first commit, in place of its configure.
    bool close_new_layer_surfaces = false;
};

struct ScriptedCompositor;
struct ScriptedOutputGlobal {
    ScriptedCompositor* compositor;
    int index;  // in the options' outputs; -1 for one that went at once
};

// A surface of a client's, as the compositor knows it.
struct ScriptedSurface {
    wl_resource* surface = nullptr;
    wl_resource* layer_surface = nullptr;  // its role, if it has one
    int output = -1;                       // the output its layer surface is on
    std::uint32_t layer = 0;
    std::int32_t exclusive_zone = 0;
    std::uint32_t keyboard_interactivity = 0;
    bool configured = false;  // its layer surface was sent its first configure
    bool entered = false;     // it was told it is on its output
    wl_resource* viewport = nullptr;
    wl_resource* fractional_scale = nullptr;
    // Its buffer scale and viewport destination (-1 x -1 for none), as pending and as committed.
    int pending_buffer_scale = 1;
    int pending_view_width = -1;
    int pending_view_height = -1;
    int buffer_scale = 1;
    int view_width = -1;
    int view_height = -1;
    // What the client attached since its last commit.
    wl_resource* pending_buffer = nullptr;
    bool buffer_attached = false;
    std::vector<wl_resource*> pending_frames;
    // The picture of its last commit with a buffer: 8-bit RGB, rows from the top.
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
    int pictures = 0;  // commits with a buffer so far
};

struct ScriptedCompositor {
    ScriptedCompositorOptions options;
    wl_display* display = nullptr;
    std::string runtime_dir;  // XDG_RUNTIME_DIR, private to the test
    bool owns_runtime_dir = false;
    std::string socket;  // WAYLAND_DISPLAY
    std::vector<std::unique_ptr<ScriptedOutputGlobal>> output_globals;
    std::vector<std::unique_ptr<ScriptedSurface>> surfaces;
    std::vector<wl_resource*> outputs;  // every client's, the global's record in their data
    int layer_surfaces_made = 0;
    std::vector<wl_resource*> seats;
    std::vector<wl_resource*> keyboards;
    std::vector<wl_resource*> pointers;
    std::vector<wl_resource*> touches;
    wl_resource* pointer_focus = nullptr;   // the wl_surface the pointer is over
    wl_resource* keyboard_focus = nullptr;  // the wl_surface that has the keyboard
};

// Makes the compositor and its socket in a private runtime folder. False, with the reason in
// `error`, if it cannot.
bool start_scripted_compositor(const ScriptedCompositorOptions& options,
                               ScriptedCompositor& compositor, std::string& error);

// Lets go of every client and removes the runtime folder.
void stop_scripted_compositor(ScriptedCompositor& compositor);

// The command run with WAYLAND_DISPLAY and XDG_RUNTIME_DIR naming this compositor.
std::vector<std::string> under_scripted_compositor(const ScriptedCompositor& compositor,
                                                   const std::vector<std::string>& command);

// Serves the clients until `done` says so (true) or the timeout passes (false).
bool serve_until(ScriptedCompositor& compositor, bool (*done)(const ScriptedCompositor&),
                 double timeout_seconds);

// Serves the clients for that long.
void serve_for(ScriptedCompositor& compositor, double seconds);

// Serves the clients until the tool ends or the timeout passes; then waits for it as
// wait_for_tool does (killing it if it still runs).
ToolRun serve_until_tool_ends(ScriptedCompositor& compositor, StartedTool& tool, double seconds);

// Whether the tool still runs (it is not waited for).
bool tool_still_runs(const StartedTool& tool);

// Whether every output has a layer surface that has committed a picture of the output's size.
bool covers_every_output(const ScriptedCompositor& compositor);

// The layer surface with a picture on the output, or null.
const ScriptedSurface* layer_surface_on(const ScriptedCompositor& compositor, int output);

// Input, to the surface on the output (the keyboard's to whichever surface has it).
void send_key(ScriptedCompositor& compositor, std::uint32_t key, bool pressed);
void send_pointer_motion(ScriptedCompositor& compositor, int output, double x, double y);
void send_pointer_axis(ScriptedCompositor& compositor, std::uint32_t axis, double value);
void send_touch_down(ScriptedCompositor& compositor, int output, double x, double y);

// Outputs plugged in, changed and unplugged while clients run. An output announced and taken
// back at once reaches a client in one batch; a client that binds it then binds a global that
// is gone. A change of scale is told to the output's clients, the fractional scale to its
// surfaces, and its layer surfaces are configured anew.
void add_scripted_output(ScriptedCompositor& compositor, ScriptedOutputSize size, int scale);
void flash_scripted_output(ScriptedCompositor& compositor);
void set_scripted_output_scale(ScriptedCompositor& compositor, int output, int scale);

// Closes every layer surface.
void close_layer_surfaces(ScriptedCompositor& compositor);

// Tells every seat that it now has these devices (WL_SEAT_CAPABILITY_ bits).
void set_seat_capabilities(ScriptedCompositor& compositor, std::uint32_t capabilities);
