// The surfaces the saver draws on, and the EGL context that draws them.
#include <GL/gl.h>
#include <libdecor.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/frame.h"
#include "fractional-scale-v1-client-protocol.h"
#include "saver/frame_schedule.h"
#include "saver/wayland/layer_shell.h"
#include "saver/wayland/wayland_host.h"
#include "viewporter-client-protocol.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace {

// The program's window is 640 x 480 until the compositor chooses a size.
constexpr int window_width = 640;
constexpr int window_height = 480;

// A layer surface that the compositor closes is made anew after this long, twice as long for
// each close that comes soon after its making (a compositor that closes it at once, again and
// again, gets a new one every half minute at most).
constexpr std::int64_t first_remake_delay_ns = 200'000'000;
constexpr std::int64_t longest_remake_delay_ns = 30'000'000'000;
constexpr std::int64_t quick_close_ns = 30'000'000'000;

// wl_shm and DRM name the format of a buffer with no alpha and 8 bits a colour so.
constexpr EGLint xrgb8888 = 0x34325258;  // 'X', 'R', '2', '4'

EGLint attribute(EGLDisplay display, EGLConfig config, EGLint name) {
    EGLint value = -1;
    eglGetConfigAttrib(display, config, name, &value);
    return value;
}

// Exactly 8 bits of red, green and blue and none of alpha: Mesa offers its 10-bit configs first
// for "at least 8", which put pixels up to 2 levels off the capture's and cost the compositor
// far more to show.
bool choose_config(WaylandHost& host) {
    const EGLint wanted[] = {EGL_SURFACE_TYPE,
                             EGL_WINDOW_BIT,
                             EGL_RENDERABLE_TYPE,
                             EGL_OPENGL_BIT,
                             EGL_RED_SIZE,
                             8,
                             EGL_GREEN_SIZE,
                             8,
                             EGL_BLUE_SIZE,
                             8,
                             EGL_ALPHA_SIZE,
                             0,
                             EGL_NONE};
    EGLint count = 0;
    if (!eglChooseConfig(host.egl_display, wanted, nullptr, 0, &count) || count <= 0) {
        return false;
    }
    std::vector<EGLConfig> configs(static_cast<std::size_t>(count));
    eglChooseConfig(host.egl_display, wanted, configs.data(), count, &count);
    EGLConfig fallback = nullptr;
    for (EGLConfig config : configs) {
        const auto is = [&](EGLint name, EGLint value) {
            return attribute(host.egl_display, config, name) == value;
        };
        if (is(EGL_RED_SIZE, 8) && is(EGL_GREEN_SIZE, 8) && is(EGL_BLUE_SIZE, 8) &&
            is(EGL_ALPHA_SIZE, 0)) {
            if (is(EGL_NATIVE_VISUAL_ID, xrgb8888)) {
                host.egl_config = config;
                return true;
            }
            fallback = fallback != nullptr ? fallback : config;
        }
    }
    host.egl_config = fallback;
    return fallback != nullptr;
}

void on_surface_configured(DrawnSurface& surface, int width, int height) {
    if (width != surface.width || height != surface.height || !surface.configured) {
        surface.resized = true;
    }
    surface.width = width;
    surface.height = height;
    surface.configured = true;
}

// The scale that the surface's pixels should have, in 120ths: the compositor's fractional one
// where it tells one, else the largest of its outputs' (before it is on any: of the output its
// layer is for, or of all outputs for the window, which is then most likely on the only one).
int surface_scale(const DrawnSurface& surface) {
    WaylandHost& host = *surface.host;
    if (surface.preferred_scale > 0 && host.viewporter != nullptr) {
        return surface.preferred_scale;
    }
    int scale = 0;
    for (wl_output* output : surface.entered) {
        if (const WaylandOutput* known = find_output(host, output)) {
            scale = std::max(scale, known->scale);
        }
    }
    if (scale == 0) {
        for (const auto& output : host.outputs) {
            if (surface.output == nullptr || surface.output == output->output) {
                scale = std::max(scale, output->scale);
            }
        }
    }
    return 120 * std::max(scale, 1);
}

int scaled(int side, int scale) {
    return std::max((side * scale + 60) / 120, 1);
}

// The output's size in the compositor's logical units at the surface's scale; 640 x 480 while
// the output has not told its mode.
void output_logical_size(DrawnSurface& surface, int& width, int& height) {
    const WaylandOutput* output = find_output(*surface.host, surface.output);
    if (output == nullptr || output->mode_width <= 0) {
        width = window_width;
        height = window_height;
        return;
    }
    const int scale = surface_scale(surface);
    width = std::max((output->mode_width * 120 + scale / 2) / scale, 1);
    height = std::max((output->mode_height * 120 + scale / 2) / scale, 1);
    if (output->turned) {
        std::swap(width, height);
    }
}

void on_layer_configure(void* data, zwlr_layer_surface_v1* layer, std::uint32_t serial,
                        std::uint32_t width, std::uint32_t height) {
    auto& surface = *static_cast<DrawnSurface*>(data);
    zwlr_layer_surface_v1_ack_configure(layer, serial);
    // A side of 0 leaves it to the client: the whole output, as asked.
    int output_width = 0;
    int output_height = 0;
    output_logical_size(surface, output_width, output_height);
    on_surface_configured(surface, width > 0 ? static_cast<int>(width) : output_width,
                          height > 0 ? static_cast<int>(height) : output_height);
}

// The compositor closes a layer surface whose output goes, or for reasons of its own: the output
// would stay uncovered, so a new one is made for it a little later, once the output's removal
// would have come if it is going.
void on_layer_closed(void* data, zwlr_layer_surface_v1*) {
    auto& surface = *static_cast<DrawnSurface*>(data);
    forget_drawing(surface);
    const std::int64_t now = monotonic_ns();
    surface.quick_closes = now - surface.made_at_ns < quick_close_ns ? surface.quick_closes + 1 : 1;
    std::int64_t delay = first_remake_delay_ns;
    for (int close = 1; close < surface.quick_closes && delay < longest_remake_delay_ns; ++close) {
        delay *= 2;
    }
    surface.remake_at_ns = now + std::min(delay, longest_remake_delay_ns);
}

const zwlr_layer_surface_v1_listener layer_listener = {on_layer_configure, on_layer_closed};

// Which outputs a surface is on, for its scale.
void on_surface_enter(void* data, wl_surface*, wl_output* output) {
    auto& surface = *static_cast<DrawnSurface*>(data);
    if (std::find(surface.entered.begin(), surface.entered.end(), output) ==
        surface.entered.end()) {
        surface.entered.push_back(output);
        surface.resized = true;
    }
}

void on_surface_leave(void* data, wl_surface*, wl_output* output) {
    auto& surface = *static_cast<DrawnSurface*>(data);
    auto& entered = surface.entered;
    entered.erase(std::remove(entered.begin(), entered.end(), output), entered.end());
    surface.resized = true;
}

const wl_surface_listener surface_listener = {on_surface_enter, on_surface_leave};

void on_preferred_scale(void* data, wp_fractional_scale_v1*, std::uint32_t scale) {
    auto& surface = *static_cast<DrawnSurface*>(data);
    if (scale > 0 && static_cast<int>(scale) != surface.preferred_scale) {
        surface.preferred_scale = static_cast<int>(scale);
        surface.resized = true;
    }
}

const wp_fractional_scale_v1_listener fractional_scale_listener = {on_preferred_scale};

// A wl_surface of the saver's, which follows the outputs it is on and, where the compositor
// offers them, its fractional scale and takes a viewport.
wl_surface* make_wl_surface(DrawnSurface& surface) {
    WaylandHost& host = *surface.host;
    surface.surface = wl_compositor_create_surface(host.compositor);
    wl_surface_add_listener(surface.surface, &surface_listener, &surface);
    if (host.viewporter != nullptr) {
        surface.viewport = wp_viewporter_get_viewport(host.viewporter, surface.surface);
        if (host.fractional_scales != nullptr) {
            surface.fractional_scale = wp_fractional_scale_manager_v1_get_fractional_scale(
                host.fractional_scales, surface.surface);
            wp_fractional_scale_v1_add_listener(surface.fractional_scale,
                                                &fractional_scale_listener, &surface);
        }
    }
    return surface.surface;
}

void make_layer_surface(DrawnSurface& surface) {
    WaylandHost& host = *surface.host;
    make_wl_surface(surface);
    const bool cover = host.mode == WaylandMode::Cover;
    surface.layer_surface = zwlr_layer_shell_v1_get_layer_surface(
        host.layer_shell, surface.surface, surface.output,
        cover ? ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY : ZWLR_LAYER_SHELL_V1_LAYER_BACKGROUND,
        cover ? "tamsel-saver-cover" : "tamsel-saver-wallpaper");
    zwlr_layer_surface_v1_add_listener(surface.layer_surface, &layer_listener, &surface);
    // All four edges and no size: the whole output, over any panel's exclusive zone.
    zwlr_layer_surface_v1_set_anchor(
        surface.layer_surface,
        ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
            ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    zwlr_layer_surface_v1_set_size(surface.layer_surface, 0, 0);
    zwlr_layer_surface_v1_set_exclusive_zone(surface.layer_surface, -1);
    zwlr_layer_surface_v1_set_keyboard_interactivity(surface.layer_surface, cover ? 1 : 0);
    if (!cover) {
        // The wallpaper takes no input: an empty input region lets it all through.
        wl_region* nothing = wl_compositor_create_region(host.compositor);
        wl_surface_set_input_region(surface.surface, nothing);
        wl_region_destroy(nothing);
    }
    wl_surface_commit(surface.surface);
    surface.closed = false;
    surface.remake_at_ns = 0;
    surface.made_at_ns = monotonic_ns();
}

// The loop's timer for the layer surfaces to be made anew: it costs nothing while none is.
void prepare_remakes(void* context, int&, short&, std::int64_t& deadline_ns) {
    for (const auto& surface : static_cast<WaylandHost*>(context)->surfaces) {
        if (surface->remake_at_ns > 0) {
            deadline_ns = std::min(deadline_ns, surface->remake_at_ns);
        }
    }
}

void dispatch_remakes(WaylandHost& host, void*, short) {
    const std::int64_t now = monotonic_ns();
    for (const auto& surface : host.surfaces) {
        if (surface->remake_at_ns > 0 && surface->remake_at_ns <= now) {
            make_layer_surface(*surface);
        }
    }
}

// The frame's size in pixels, and how the compositor is to fit it to the surface's size: by
// an integer buffer scale, or by the viewport (fractional scales, and frames that the cap keeps
// smaller than the surface's pixels).
struct FrameSize {
    int width = 1;
    int height = 1;
    int buffer_scale = 1;
    bool viewport = false;
};

FrameSize frame_size(const DrawnSurface& surface) {
    const WaylandHost& host = *surface.host;
    const int cap_width = host.max_pixels_width > 0 ? host.max_pixels_width : INT32_MAX;
    const int cap_height = host.max_pixels_height > 0 ? host.max_pixels_height : INT32_MAX;
    const auto fits = [&](int width, int height) {
        return width <= cap_width && height <= cap_height;
    };
    const int width = std::max(surface.width, 1);
    const int height = std::max(surface.height, 1);
    const int scale = surface_scale(surface);
    FrameSize size;
    size.width = scaled(width, scale);
    size.height = scaled(height, scale);
    // wl_surface.set_buffer_scale came with version 3.
    const bool integer =
        scale % 120 == 0 && wl_proxy_get_version(reinterpret_cast<wl_proxy*>(surface.surface)) >= 3;
    if (integer && fits(size.width, size.height)) {
        size.buffer_scale = scale / 120;
        return size;
    }
    if (host.viewporter == nullptr) {
        // Only whole scales are left: the largest whose frame fits.
        int whole = integer ? scale / 120 : 1;
        while (whole > 1 && !fits(width * whole, height * whole)) {
            --whole;
        }
        return {width * whole, height * whole, whole, false};
    }
    size.viewport = true;
    if (!fits(size.width, size.height)) {
        // The same shape, as large as the cap lets it be.
        const long long wide = static_cast<long long>(size.width) * cap_height;
        const long long tall = static_cast<long long>(size.height) * cap_width;
        if (wide >= tall) {
            size.height =
                std::max(static_cast<int>(
                             (size.height * static_cast<long long>(cap_width) + size.width / 2) /
                             size.width),
                         1);
            size.width = cap_width;
        } else {
            size.width =
                std::max(static_cast<int>(
                             (size.width * static_cast<long long>(cap_height) + size.height / 2) /
                             size.height),
                         1);
            size.height = cap_height;
        }
    }
    return size;
}

// The frame's size and fitting, given to the compositor with the frame's commit.
void set_frame_fitting(DrawnSurface& surface, const FrameSize& size) {
    if (size.buffer_scale != surface.buffer_scale) {
        wl_surface_set_buffer_scale(surface.surface, size.buffer_scale);
        surface.buffer_scale = size.buffer_scale;
    }
    const int view_width = size.viewport ? std::max(surface.width, 1) : 0;
    const int view_height = size.viewport ? std::max(surface.height, 1) : 0;
    if (surface.viewport != nullptr &&
        (view_width != surface.viewport_width || view_height != surface.viewport_height)) {
        // -1 unsets it.
        wp_viewport_set_destination(surface.viewport, size.viewport ? view_width : -1,
                                    size.viewport ? view_height : -1);
        surface.viewport_width = view_width;
        surface.viewport_height = view_height;
    }
}

// A toplevel's size comes in its configure and takes effect at the xdg_surface's; 0 leaves the
// choice to the client, which keeps what it had.
void on_toplevel_configure(void* data, xdg_toplevel*, std::int32_t width, std::int32_t height,
                           wl_array*) {
    auto& surface = *static_cast<DrawnSurface*>(data);
    surface.host->pending_width = width > 0 ? width : 0;
    surface.host->pending_height = height > 0 ? height : 0;
}

void on_toplevel_close(void* data, xdg_toplevel*) {
    auto& host = *static_cast<DrawnSurface*>(data)->host;
    if (host.ending == WaylandEnding::Running) {
        host.ending = WaylandEnding::Closed;
    }
}

// Of later versions than the one bound.
void on_toplevel_bounds(void*, xdg_toplevel*, std::int32_t, std::int32_t) {}
void on_toplevel_capabilities(void*, xdg_toplevel*, wl_array*) {}

const xdg_toplevel_listener toplevel_listener = {on_toplevel_configure, on_toplevel_close,
                                                 on_toplevel_bounds, on_toplevel_capabilities};

void on_shell_surface_configure(void* data, xdg_surface* shell_surface, std::uint32_t serial) {
    auto& surface = *static_cast<DrawnSurface*>(data);
    WaylandHost& host = *surface.host;
    xdg_surface_ack_configure(shell_surface, serial);
    const int width = host.pending_width > 0 ? host.pending_width
                      : surface.width > 0    ? surface.width
                                             : window_width;
    const int height = host.pending_height > 0 ? host.pending_height
                       : surface.height > 0    ? surface.height
                                               : window_height;
    on_surface_configured(surface, width, height);
}

const xdg_surface_listener shell_surface_listener = {on_shell_surface_configure};

// A window in libdecor's frame: the same sizes, the same close.
void on_decorated_configure(libdecor_frame* frame, libdecor_configuration* configuration,
                            void* data) {
    auto& surface = *static_cast<DrawnSurface*>(data);
    int width = 0;
    int height = 0;
    if (!libdecor_configuration_get_content_size(configuration, frame, &width, &height) ||
        width <= 0 || height <= 0) {
        width = surface.width > 0 ? surface.width : window_width;
        height = surface.height > 0 ? surface.height : window_height;
    }
    libdecor_state* state = libdecor_state_new(width, height);
    libdecor_frame_commit(frame, state, configuration);
    libdecor_state_free(state);
    on_surface_configured(surface, width, height);
}

void on_decorated_close(libdecor_frame*, void* data) {
    on_toplevel_close(data, nullptr);
}

void on_decorated_commit(libdecor_frame*, void* data) {
    wl_surface_commit(static_cast<DrawnSurface*>(data)->surface);
}

void on_decorated_popup_dismissed(libdecor_frame*, const char*, void*) {}

libdecor_frame_interface decorated_listener = {on_decorated_configure,
                                               on_decorated_close,
                                               on_decorated_commit,
                                               on_decorated_popup_dismissed,
                                               nullptr,
                                               nullptr,
                                               nullptr,
                                               nullptr,
                                               nullptr,
                                               nullptr,
                                               nullptr,
                                               nullptr,
                                               nullptr,
                                               nullptr};

// libdecor reports its faults here; the window then goes on without a frame.
void on_decorations_error(libdecor*, libdecor_error, const char* message) {
    std::fprintf(stderr, "tamsel-saver: the window's frame: %s\n", message);
}

// The error callback, then ten reserved for later versions.
libdecor_interface decorations_listener = {on_decorations_error,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr};

void on_frame_shown(void* data, wl_callback* callback, std::uint32_t time_ms) {
    auto& surface = *static_cast<DrawnSurface*>(data);
    auto& awaited = surface.awaited_frames;
    awaited.erase(std::remove(awaited.begin(), awaited.end(), callback), awaited.end());
    wl_callback_destroy(callback);
    note_frame_shown(surface, time_ms);
    if (surface.host->frame_shown != nullptr) {
        surface.host->frame_shown(surface.drawn_width, surface.drawn_height);
    }
}

const wl_callback_listener frame_listener = {on_frame_shown};

void release_output(WaylandOutput& output) {
    if (output.version >= WL_OUTPUT_RELEASE_SINCE_VERSION) {
        destroy_and_forget(output.output, wl_output_release);
    } else {
        destroy_and_forget(output.output, wl_output_destroy);
    }
}

}  // namespace

bool make_egl_context(WaylandHost& host, std::string& error) {
    host.egl_display = eglGetPlatformDisplay(EGL_PLATFORM_WAYLAND_KHR, host.display, nullptr);
    if (host.egl_display == EGL_NO_DISPLAY || !eglInitialize(host.egl_display, nullptr, nullptr)) {
        error = "EGL cannot draw on this Wayland compositor";
        return false;
    }
    if (!eglBindAPI(EGL_OPENGL_API)) {
        error = "EGL offers no OpenGL on this Wayland compositor";
        return false;
    }
    if (!choose_config(host)) {
        error = "EGL has no config with 8 bits of red, green and blue and no alpha";
        return false;
    }
    // No attributes: the compatibility profile, whose display lists and glBegin the scene draws
    // with.
    host.egl_context = eglCreateContext(host.egl_display, host.egl_config, EGL_NO_CONTEXT, nullptr);
    if (host.egl_context == EGL_NO_CONTEXT) {
        error = "EGL cannot make an OpenGL context";
        return false;
    }
    return true;
}

void add_layer_surface(WaylandHost& host, wl_output* output, std::uint32_t output_name) {
    auto surface = std::make_unique<DrawnSurface>();
    surface->host = &host;
    surface->output = output;
    surface->output_name = output_name;
    make_layer_surface(*surface);
    host.surfaces.push_back(std::move(surface));
}

namespace {

// GNOME has no layer shell: the cover of --idle is a full-screen window on each output there,
// which the compositor puts above the others and gives the keyboard, as it is the newest.
void add_fullscreen_cover(WaylandHost& host, wl_output* output, std::uint32_t output_name) {
    auto surface = std::make_unique<DrawnSurface>();
    surface->host = &host;
    surface->output = output;
    surface->output_name = output_name;
    make_wl_surface(*surface);
    surface->shell_surface = xdg_wm_base_get_xdg_surface(host.shell, surface->surface);
    xdg_surface_add_listener(surface->shell_surface, &shell_surface_listener, surface.get());
    surface->toplevel = xdg_surface_get_toplevel(surface->shell_surface);
    xdg_toplevel_add_listener(surface->toplevel, &toplevel_listener, surface.get());
    xdg_toplevel_set_title(surface->toplevel, "Tamsel");
    xdg_toplevel_set_app_id(surface->toplevel, "tamsel-saver");
    xdg_toplevel_set_fullscreen(surface->toplevel, output);
    wl_surface_commit(surface->surface);
    host.surfaces.push_back(std::move(surface));
}

}  // namespace

void add_output_surface(WaylandHost& host, wl_output* output, std::uint32_t output_name) {
    if (host.layer_shell != nullptr) {
        add_layer_surface(host, output, output_name);
    } else {
        add_fullscreen_cover(host, output, output_name);
    }
}

void show_cover(WaylandHost& host) {
    host.cover_shown = true;
    for (const auto& output : host.outputs) {
        add_output_surface(host, output->output, output->name);
    }
}

// The outputs stay the host's, to be covered again.
void hide_cover(WaylandHost& host) {
    host.cover_shown = false;
    for (auto& surface : host.surfaces) {
        destroy_surface(*surface);
    }
    host.surfaces.clear();
}

void remove_output_surface(WaylandHost& host, std::uint32_t output_name) {
    auto& outputs = host.outputs;
    const auto gone =
        std::find_if(outputs.begin(), outputs.end(),
                     [output_name](const auto& output) { return output->name == output_name; });
    if (gone == outputs.end()) {
        return;
    }
    wl_output* output = (*gone)->output;
    auto& surfaces = host.surfaces;
    const auto found = std::find_if(
        surfaces.begin(), surfaces.end(),
        [output_name](const auto& surface) { return surface->output_name == output_name; });
    if (found != surfaces.end()) {
        destroy_surface(**found);
        surfaces.erase(found);
    }
    for (const auto& surface : surfaces) {
        auto& entered = surface->entered;
        if (std::find(entered.begin(), entered.end(), output) != entered.end()) {
            entered.erase(std::remove(entered.begin(), entered.end(), output), entered.end());
            surface->resized = true;
        }
    }
    release_output(**gone);
    outputs.erase(gone);
    // The compositor hands the keyboard on from a cover that goes to whatever it finds, a window
    // as well: the covers left ask for it anew (sway gives it only on a change of the request).
    if (host.mode == WaylandMode::Cover) {
        for (const auto& surface : surfaces) {
            if (surface->layer_surface != nullptr) {
                zwlr_layer_surface_v1_set_keyboard_interactivity(surface->layer_surface, 0);
                wl_surface_commit(surface->surface);
                zwlr_layer_surface_v1_set_keyboard_interactivity(surface->layer_surface, 1);
                wl_surface_commit(surface->surface);
            }
        }
    }
}

void output_scale_changed(WaylandHost& host, wl_output* output) {
    for (const auto& surface : host.surfaces) {
        const auto& entered = surface->entered;
        if (surface->output == output ||
            std::find(entered.begin(), entered.end(), output) != entered.end() || entered.empty()) {
            surface->resized = true;
        }
    }
}

void add_window_surface(WaylandHost& host) {
    auto surface = std::make_unique<DrawnSurface>();
    surface->host = &host;
    make_wl_surface(*surface);
    // A full-screen window has no title bar to draw (and libdecor 0.1.1 crashes when asked for
    // full screen on no particular output).
    if (host.decoration_manager == nullptr && !host.fullscreen) {
        host.decorations = libdecor_new(host.display, &decorations_listener);
    }
    if (host.decorations != nullptr) {
        surface->decorated_frame = libdecor_decorate(host.decorations, surface->surface,
                                                     &decorated_listener, surface.get());
    }
    if (surface->decorated_frame != nullptr) {
        libdecor_frame_set_title(surface->decorated_frame, "Tamsel");
        libdecor_frame_set_app_id(surface->decorated_frame, "tamsel-saver");
        libdecor_frame_map(surface->decorated_frame);
        host.surfaces.push_back(std::move(surface));
        return;
    }
    surface->shell_surface = xdg_wm_base_get_xdg_surface(host.shell, surface->surface);
    xdg_surface_add_listener(surface->shell_surface, &shell_surface_listener, surface.get());
    surface->toplevel = xdg_surface_get_toplevel(surface->shell_surface);
    xdg_toplevel_add_listener(surface->toplevel, &toplevel_listener, surface.get());
    xdg_toplevel_set_title(surface->toplevel, "Tamsel");
    xdg_toplevel_set_app_id(surface->toplevel, "tamsel-saver");
    if (host.decoration_manager != nullptr) {
        surface->decoration = zxdg_decoration_manager_v1_get_toplevel_decoration(
            host.decoration_manager, surface->toplevel);
        zxdg_toplevel_decoration_v1_set_mode(surface->decoration,
                                             ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
    }
    if (host.fullscreen) {
        xdg_toplevel_set_fullscreen(surface->toplevel, nullptr);
    }
    wl_surface_commit(surface->surface);
    host.surfaces.push_back(std::move(surface));
}

// Everything but the output, which a closed layer surface keeps until the output itself goes.
void forget_drawing(DrawnSurface& surface) {
    WaylandHost& host = *surface.host;
    if (surface.egl_surface != EGL_NO_SURFACE) {
        if (eglGetCurrentSurface(EGL_DRAW) == surface.egl_surface) {
            eglMakeCurrent(host.egl_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        }
        eglDestroySurface(host.egl_display, surface.egl_surface);
        surface.egl_surface = EGL_NO_SURFACE;
    }
    destroy_and_forget(surface.egl_window, wl_egl_window_destroy);
    for (wl_callback* callback : surface.awaited_frames) {
        wl_callback_destroy(callback);
    }
    surface.awaited_frames.clear();
    destroy_and_forget(surface.layer_surface, zwlr_layer_surface_v1_destroy);
    destroy_and_forget(surface.decorated_frame, libdecor_frame_unref);
    destroy_and_forget(surface.decoration, zxdg_toplevel_decoration_v1_destroy);
    destroy_and_forget(surface.toplevel, xdg_toplevel_destroy);
    destroy_and_forget(surface.shell_surface, xdg_surface_destroy);
    destroy_and_forget(surface.viewport, wp_viewport_destroy);
    destroy_and_forget(surface.fractional_scale, wp_fractional_scale_v1_destroy);
    destroy_and_forget(surface.surface, wl_surface_destroy);
    surface.configured = false;
    surface.closed = true;
    surface.entered.clear();
    surface.preferred_scale = 0;
    surface.buffer_scale = 1;
    surface.viewport_width = 0;
    surface.viewport_height = 0;
    surface.drawn_frame = 0;
}

// The output itself stays the host's, until its global goes.
void destroy_surface(DrawnSurface& surface) {
    forget_drawing(surface);
    surface.output = nullptr;
    surface.remake_at_ns = 0;
}

void draw_surface(DrawnSurface& surface) {
    WaylandHost& host = *surface.host;
    const FrameSize size = frame_size(surface);
    if (surface.egl_window == nullptr) {
        surface.egl_window = wl_egl_window_create(surface.surface, size.width, size.height);
        if (surface.egl_window == nullptr) {
            host.ending = WaylandEnding::Failed;
            host.error = "cannot make an EGL window on a Wayland surface";
            return;
        }
        surface.egl_surface = eglCreatePlatformWindowSurface(host.egl_display, host.egl_config,
                                                             surface.egl_window, nullptr);
        if (surface.egl_surface == EGL_NO_SURFACE) {
            host.ending = WaylandEnding::Failed;
            host.error = "EGL cannot draw on a Wayland surface";
            return;
        }
    } else if (size.width != surface.drawn_width || size.height != surface.drawn_height) {
        wl_egl_window_resize(surface.egl_window, size.width, size.height, 0, 0);
    }
    if (!eglMakeCurrent(host.egl_display, surface.egl_surface, surface.egl_surface,
                        host.egl_context)) {
        host.ending = WaylandEnding::Failed;
        host.error = "EGL cannot make its context current on a Wayland surface";
        return;
    }
    if (surface.drawn_frame == 0) {
        // The frames are paced on the compositor's callbacks, never by a swap that waits.
        eglSwapInterval(host.egl_display, 0);
    }
    if (!host.scene_compiled) {
        compile_scene(host.draw_sphere);
        host.scene_compiled = true;
    }
    // Every surface shares the one context, each with a size of its own: the frame is the one
    // that the capture draws at that size.
    glViewport(0, 0, size.width, size.height);
    draw_frame(size.width, size.height);
    wl_callback* shown = wl_surface_frame(surface.surface);
    wl_callback_add_listener(shown, &frame_listener, &surface);
    surface.awaited_frames.push_back(shown);
    set_frame_fitting(surface, size);
    eglSwapBuffers(host.egl_display, surface.egl_surface);
    surface.resized = false;
    surface.drawn_frame = host.scene_frame;
    surface.drawn_width = size.width;
    surface.drawn_height = size.height;
}

int open_wayland_host(WaylandMode mode, bool fullscreen, SphereDrawer draw_sphere,
                      WaylandHost& host, std::string& error) {
    host.mode = mode;
    host.fullscreen = fullscreen;
    host.draw_sphere = draw_sphere;
    host.display = wl_display_connect(nullptr);
    if (host.display == nullptr) {
        const char* name = std::getenv("WAYLAND_DISPLAY");
        error = std::string("cannot connect to the Wayland compositor \"") +
                (name != nullptr ? name : "wayland-0") + "\"";
        return 1;
    }
    if (!bind_wayland_globals(host, error) || !make_egl_context(host, error)) {
        return 1;
    }
    if (mode == WaylandMode::Window) {
        add_window_surface(host);
    } else if (!host.cover_on_idle) {
        for (const auto& output : host.outputs) {
            add_layer_surface(host, output->output, output->name);
        }
        host.sources.push_back({&host, prepare_remakes, dispatch_remakes});
    }
    if (wl_display_roundtrip(host.display) < 0) {
        error = "lost the connection to the Wayland compositor";
        return 1;
    }
    return 0;
}

void close_wayland_host(WaylandHost& host) {
    for (auto& surface : host.surfaces) {
        destroy_surface(*surface);
    }
    host.surfaces.clear();
    for (auto& output : host.outputs) {
        release_output(*output);
    }
    host.outputs.clear();
    if (host.egl_display != EGL_NO_DISPLAY) {
        eglMakeCurrent(host.egl_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (host.egl_context != EGL_NO_CONTEXT) {
            eglDestroyContext(host.egl_display, host.egl_context);
        }
        eglTerminate(host.egl_display);
    }
    xkb_state_unref(host.keys_state);
    xkb_keymap_unref(host.keymap);
    xkb_context_unref(host.keys_context);
    destroy_and_forget(host.keyboard, wl_keyboard_destroy);
    destroy_and_forget(host.pointer, wl_pointer_destroy);
    destroy_and_forget(host.touch, wl_touch_destroy);
    destroy_and_forget(host.seat, wl_seat_destroy);
    destroy_and_forget(host.layer_shell, zwlr_layer_shell_v1_destroy);
    destroy_and_forget(host.fractional_scales, wp_fractional_scale_manager_v1_destroy);
    destroy_and_forget(host.viewporter, wp_viewporter_destroy);
    destroy_and_forget(host.decorations, libdecor_unref);
    destroy_and_forget(host.decoration_manager, zxdg_decoration_manager_v1_destroy);
    destroy_and_forget(host.shell, xdg_wm_base_destroy);
    destroy_and_forget(host.compositor, wl_compositor_destroy);
    destroy_and_forget(host.registry, wl_registry_destroy);
    destroy_and_forget(host.display, wl_display_disconnect);
    host = WaylandHost{};
}
