// A Wayland compositor inside the test's own process, for the events that sway cannot be made to
// send: touch, a seat of an old version, a key already held when a client takes the keyboard, a
// scroll or a motion along one axis, a seat whose devices go. It offers wl_compositor, wl_shm
// (libwayland's own), a wl_output for each output asked for, one wl_seat and wlroots' layer
// shell, and keeps the last picture that each surface committed, so that a test can read what a
// client drew at the size it was given.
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
    int width;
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
};

struct ScriptedCompositor;
struct ScriptedOutputGlobal {
    ScriptedCompositor* compositor;
    int index;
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

// Tells every seat that it now has these devices (WL_SEAT_CAPABILITY_ bits).
void set_seat_capabilities(ScriptedCompositor& compositor, std::uint32_t capabilities);
