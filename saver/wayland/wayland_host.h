// The saver on a Wayland desktop, natively: a window of its own (xdg-shell), or one surface on
// every output in a layer of wlroots' layer shell: the overlay for the screen saver's cover, the
// background for a live wallpaper. EGL draws the scene through the GL on each surface; frames
// follow the compositor's frame callbacks and a steady schedule.
#pragma once

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <wayland-client.h>
#include <wayland-egl.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/start_up.h"
#include "choreography/timeline.h"

struct xdg_wm_base;
struct xdg_surface;
struct xdg_toplevel;
struct zxdg_decoration_manager_v1;
struct zxdg_toplevel_decoration_v1;
struct zwlr_layer_shell_v1;
struct zwlr_layer_surface_v1;
struct libdecor;
struct libdecor_frame;
struct wp_viewporter;
struct wp_viewport;
struct wp_fractional_scale_manager_v1;
struct wp_fractional_scale_v1;

enum class WaylandMode {
    Window,     // an xdg-shell toplevel: a key with a character or the close button ends it
    Cover,      // the overlay layer on every output: any input ends it
    Wallpaper,  // the background layer on every output: no input, a signal ends it
};

struct WaylandHost;

// Called each time the compositor shows a frame of the saver's on a surface, with the size of
// the frame in pixels: for the tests, which wait for a frame to be on the screen.
using FrameShown = void (*)(int width, int height);

// An output as its wl_output events describe it; each takes effect at its `done`.
struct WaylandOutput {
    WaylandHost* host = nullptr;
    wl_output* output = nullptr;
    std::uint32_t name = 0;  // its global, to follow its removal
    std::uint32_t version = 0;
    int scale = 1;  // the integer scale that the compositor asks for its surfaces
    int pending_scale = 1;
    int mode_width = 0;  // its current mode, in the device's pixels; 0 before it is known
    int mode_height = 0;
    bool turned = false;  // by a quarter turn (transform 90 or 270): the mode's sides swap
};

// One surface that the saver draws on: the window, or the layer surface of one output.
struct DrawnSurface {
    WaylandHost* host = nullptr;
    wl_output* output = nullptr;    // its output, for the layers
    std::uint32_t output_name = 0;  // the output's global, to follow its removal
    wl_surface* surface = nullptr;
    // Where the compositor offers them: the size the surface takes on the screen whatever its
    // buffer's, and the scale it would have the buffer drawn at.
    wp_viewport* viewport = nullptr;
    wp_fractional_scale_v1* fractional_scale = nullptr;
    xdg_surface* shell_surface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    zxdg_toplevel_decoration_v1* decoration = nullptr;
    libdecor_frame* decorated_frame = nullptr;  // the window, where libdecor draws its frame
    zwlr_layer_surface_v1* layer_surface = nullptr;
    wl_egl_window* egl_window = nullptr;
    EGLSurface egl_surface = EGL_NO_SURFACE;
    int width = 0;  // in the compositor's logical units, as the last configure set it
    int height = 0;
    int drawn_width = 0;  // the size in pixels of the frame last committed
    int drawn_height = 0;
    int buffer_scale = 1;    // as last set on the surface
    int viewport_width = 0;  // the viewport's destination as last set; 0 for none
    int viewport_height = 0;
    std::vector<wl_output*> entered;  // the outputs it is on, as the compositor says
    int preferred_scale = 0;          // in 120ths, from the fractional scale; 0 before one
    bool configured = false;
    bool closed = false;   // by the compositor: not drawn until it is made anew
    bool resized = false;  // configured anew or given another scale since its last frame
    // A layer surface that the compositor closed is made anew at this time (monotonic, 0 for
    // never); the sooner after its making it closed, the longer it waits.
    std::int64_t remake_at_ns = 0;
    std::int64_t made_at_ns = 0;
    int quick_closes = 0;
    // The frame callbacks of the frames committed that the compositor has not shown yet.
    std::vector<wl_callback*> awaited_frames;
    std::uint32_t last_shown_ms = 0;  // the compositor's time of its last showing, 0 for none
    double shown_gap_ms = 0;          // between its showings, on average; 0 before two
    std::uint64_t drawn_frame = 0;    // the scene's frame it shows, 0 for none
};

// Whether the surface takes the scene's newest frame now, at a schedule of `fps` a second. It
// takes one while the compositor has shown all its frames; and one more while a frame waits, if
// the compositor shows frames about as often as the schedule asks (on average over its last
// showings, at most 15 % further apart than the slots): the compositor's repaints are
// not in step with the schedule (sway's headless output repaints 16 ms after its last one), and a
// frame drawn late for one would miss it and take the next slot's place. A compositor much slower
// than the schedule sets the pace alone, and a surface that it stops showing (hidden, or on an
// output that is off) is drawn at most twice more.
bool takes_new_frame(const DrawnSurface& surface, std::uint64_t scene_frame, int fps);

// Notes that the compositor showed the surface at its time `time_ms` (a frame callback's).
void note_frame_shown(DrawnSurface& surface, std::uint32_t time_ms);

// How a run ends, as the host learns it.
enum class WaylandEnding { Running, Input, Closed, Failed };

// One more descriptor that the loop watches beside the compositor's and the ending signals' (a
// bus connection, say), so that whatever it serves costs nothing until it has something to say.
struct LoopSource {
    void* context = nullptr;
    // Before each sleep: the descriptor and events to watch (a descriptor of -1 watches none),
    // and the monotonic time in nanoseconds by which it wants `dispatch` called even if nothing
    // came (INT64_MAX for none).
    void (*prepare)(void* context, int& fd, short& events, std::int64_t& deadline_ns) = nullptr;
    // After the sleep, with what came on the descriptor (0 when only its deadline passed).
    void (*dispatch)(WaylandHost& host, void* context, short revents) = nullptr;
};

// Why the frames are held: while any is, the scene does not step and nothing is drawn, and the
// loop sleeps until the compositor, a source or an ending signal wakes it. The surfaces keep the
// last frame they were given.
enum HoldReason : std::uint32_t {
    HeldOnBattery = 1u << 0,
    HeldUntilIdle = 1u << 1,
};

struct WaylandHost {
    WaylandMode mode = WaylandMode::Window;
    bool fullscreen = false;  // for the window
    // The cover of --idle, set before open_wayland_host: shown only while the session is idle
    // (show_cover, hide_cover), in the layer shell or, where the compositor has none (GNOME), as
    // a full-screen window on every output. While hidden, the outputs have no surfaces.
    bool cover_on_idle = false;
    bool cover_shown = false;
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_compositor* compositor = nullptr;
    xdg_wm_base* shell = nullptr;
    zxdg_decoration_manager_v1* decoration_manager = nullptr;
    zwlr_layer_shell_v1* layer_shell = nullptr;
    // For a window where the compositor draws no title bar (it lacks xdg-decoration).
    libdecor* decorations = nullptr;
    wl_seat* seat = nullptr;
    wl_keyboard* keyboard = nullptr;
    wl_pointer* pointer = nullptr;
    wl_touch* touch = nullptr;
    // The pointer's place when it entered a surface: a motion event that does not move it (a
    // compositor may send one as a surface maps) is no sign of a user.
    wl_fixed_t pointer_x = 0;
    wl_fixed_t pointer_y = 0;
    xkb_context* keys_context = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* keys_state = nullptr;
    wp_viewporter* viewporter = nullptr;
    wp_fractional_scale_manager_v1* fractional_scales = nullptr;
    // The outputs announced and not yet bound: their globals and versions. They are bound once
    // the batch of events that announced them is read, and only those still there, since an
    // output may come and go in one batch (after a stall) and binding a global that is gone is
    // an error that ends the connection.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> announced_outputs;
    std::vector<std::unique_ptr<WaylandOutput>> outputs;
    std::vector<std::unique_ptr<DrawnSurface>> surfaces;
    // At most this many pixels wide and high a surface's frame, the compositor scaling it up to
    // the surface's size; 0 for none. Set before open_wayland_host.
    int max_pixels_width = 0;
    int max_pixels_height = 0;

    EGLDisplay egl_display = EGL_NO_DISPLAY;
    EGLConfig egl_config = nullptr;
    EGLContext egl_context = EGL_NO_CONTEXT;
    SphereDrawer draw_sphere = nullptr;
    bool scene_compiled = false;

    int pending_width = 0;  // the window's size in its toplevel's configure, 0 for any
    int pending_height = 0;
    FrameShown frame_shown = nullptr;

    std::uint64_t scene_frame = 0;  // the scene's frames so far that asked to be drawn
    std::vector<LoopSource> sources;
    std::uint32_t held_by = 0;  // HoldReason bits
    WaylandEnding ending = WaylandEnding::Running;
    std::string error;  // for Failed
};

// Connects to the compositor named by WAYLAND_DISPLAY, binds its globals, makes the EGL context
// and the surfaces of the mode, and waits for their first configure; nothing is drawn yet.
// `draw_sphere` draws the core's sphere for the scene's lists, compiled in the context when the
// first surface is drawn. Returns 0, or 1 with a one-line message in `error`.
int open_wayland_host(WaylandMode mode, bool fullscreen, SphereDrawer draw_sphere,
                      WaylandHost& host, std::string& error);

// Lets go of every surface, the EGL context and the connection; also after the compositor went.
void close_wayland_host(WaylandHost& host);

// The ending signals as the run sees them: a descriptor that becomes readable when one comes (-1
// for none: the run then sees it at its next look), and whether one came.
struct EndingSignals {
    int wakeup;
    bool (*came)();
};

// Steps the scene on a schedule of `fps` a second (with `step`, advance_scene for the saver) and
// draws each new frame on every surface that takes it (takes_new_frame), until the
// user, the compositor or an ending signal ends it. Returns the exit status: 0, or 1 when the
// compositor went away or failed, which `error` then says in one line.
int run_wayland_loop(WaylandHost& host, int fps, void (*step)(RedisplayRequest),
                     const EndingSignals& signals, FrameShown frame_shown, std::string& error);

// The cover of --idle: a surface on every output, each drawn from the scene's next frame on; or
// none, with every output kept to be covered again.
void show_cover(WaylandHost& host);
void hide_cover(WaylandHost& host);

// Internal pieces, shared by the host's files.
bool bind_wayland_globals(WaylandHost& host, std::string& error);
bool make_egl_context(WaylandHost& host, std::string& error);
void bind_announced_outputs(WaylandHost& host);
void add_layer_surface(WaylandHost& host, wl_output* output, std::uint32_t output_name);
// The surface of one output: in the layer shell where there is one, else a full-screen window.
void add_output_surface(WaylandHost& host, wl_output* output, std::uint32_t output_name);
void remove_output_surface(WaylandHost& host, std::uint32_t output_name);
void output_scale_changed(WaylandHost& host, wl_output* output);
WaylandOutput* find_output(WaylandHost& host, wl_output* output);
void add_window_surface(WaylandHost& host);
void destroy_surface(DrawnSurface& surface);
void forget_drawing(DrawnSurface& surface);
void draw_surface(DrawnSurface& surface);

// Hands an object of the protocol (or of libdecor, EGL's window, the display) back through
// `destroy`, where there is one, and forgets it.
template <typename Object>
void destroy_and_forget(Object*& object, void (*destroy)(Object*)) {
    if (object != nullptr) {
        destroy(object);
        object = nullptr;
    }
}
