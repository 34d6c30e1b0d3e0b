// For the tests only: a Wayland compositor of the tests' own, as small as a layer-shell client
// needs, that does on command what sway 1.7 never does: fractional scales (with the viewporter),
// an output that comes and goes in one batch, a layer surface configured at 0 x 0, a layer
// surface closed (once, or each time it is made). It shows nothing; it logs on its standard
// output what its clients commit:
//     layer ID on OUTPUT              a layer surface made
//     commit ID WxH scale S view WxH  a buffer of W x H pixels committed (view -1x-1: none)
//     closed ID                       a layer surface closed
// Commands come one a line on its standard input, each answered "done" on it:
//     output W H SCALE       an output of W x H pixels at SCALE/120 (240: 2, 180: 1.5)
//     scale OUTPUT SCALE     its scale changed
//     flash                  an output announced and taken back at once
//     zero on|off            configures of 0 x 0, which leave the size to the client
//     close                  every layer surface closed
//     close-new on|off       every new layer surface closed as soon as it is made
// Usage: tamsel-test-compositor SOCKET (in XDG_RUNTIME_DIR); SIGTERM ends it.
#include <signal.h>
#include <unistd.h>
#include <wayland-server.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "fractional-scale-v1-server-protocol.h"
#include "viewporter-server-protocol.h"
// The protocol has a request argument called namespace, which the generated C header uses as a
// parameter name. That is a keyword in C++, so the word is renamed while the header is read and
// restored right after it.
#define namespace layer_namespace
#include "wlr-layer-shell-unstable-v1-server-protocol.h"
#undef namespace

namespace {

// An output stays in compositor.outputs to the end, even when its global is withdrawn, so the raw
// pointers that resources and surfaces hold to it stay good.
struct Output {
    int id = 0;
    int width = 0;  // pixels
    int height = 0;
    int scale = 120;  // in 120ths
    wl_global* global = nullptr;
    // One entry for each bind by a client, taken out again by forget_output_resource.
    std::vector<wl_resource*> resources;
};

// A client's surface, allocated in create_surface and freed in forget_surface when its wl_surface
// resource goes. The pending fields collect requests; surface_commit makes them current, so a
// scale or view set without a commit has no effect yet.
struct Surface {
    int id = 0;
    wl_resource* resource = nullptr;
    wl_resource* pending_buffer = nullptr;
    int pending_scale = 1;
    int scale = 1;
    int pending_view_width = -1;
    int pending_view_height = -1;
    int view_width = -1;
    int view_height = -1;
    // Frame callbacks asked for since the last commit; the next commit answers and destroys them.
    std::vector<wl_resource*> pending_frames;
    // The three parts are resources that the client can destroy in any order, before or after the
    // surface. unlink_part clears the pointer here when a part goes first; forget_surface clears
    // the part's user data when the surface goes first.
    wl_resource* layer = nullptr;
    wl_resource* viewport = nullptr;
    wl_resource* fractional = nullptr;
    // Set with the layer; a surface that was given no layer has none, so it is sent no enter
    // event.
    Output* output = nullptr;
    // Set at the first commit that finds a layer, whether that commit is answered by a configure
    // or by a close.
    bool configured = false;
    bool entered = false;
};

struct Compositor {
    wl_display* display = nullptr;
    // Held by pointer because libwayland keeps the address of each Output as user data: the vector
    // may grow and move its elements, but the outputs themselves stay where they are.
    std::vector<std::unique_ptr<Output>> outputs;
    // Not owned: each surface belongs to its wl_surface resource, whose destructor takes it off
    // this list.
    std::vector<Surface*> surfaces;
    int next_surface = 1;
    int next_output = 1;
    bool zero_configure = false;
    bool close_new = false;
    std::string command;  // a command's text so far
};

Compositor compositor;

// Flushed line by line, since standard output into a pipe or a file is otherwise buffered in
// blocks and a waiting test would see nothing.
void log_line(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Milliseconds of the monotonic clock, cut to the 32 bits that a frame callback carries; the count
// wraps after about 49.7 days, so only differences mean anything.
std::uint32_t now_ms() {
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1'000'000);
}

// wl_output can carry whole scales only, so a fraction is rounded up: 120 gives 239 / 120 = 1, 180
// gives 299 / 120 = 2, and 240 gives 359 / 120 = 2.
int whole_scale(const Output& output) {
    return (output.scale + 119) / 120;
}

// Pixels to logical units, rounded to the nearest by adding half the divisor: 1920 pixels at 180
// give (230400 + 90) / 180 = 1280, and 1000 give 120090 / 180 = 667. The scale divides, so it must
// not be 0.
int logical(int pixels, int scale) {
    return (pixels * 120 + scale / 2) / scale;
}

// An event may name only objects of the client it goes to, so an enter event needs that client's
// own resource for the output. The first one found is used; null means that the client has not
// bound the output.
wl_resource* output_resource_of(const Output& output, wl_client* client) {
    for (wl_resource* resource : output.resources) {
        if (wl_resource_get_client(resource) == client) {
            return resource;
        }
    }
    return nullptr;
}

void send_output_state(const Output& output, wl_resource* resource) {
    wl_output_send_geometry(resource, 0, 0, 0, 0, WL_OUTPUT_SUBPIXEL_UNKNOWN, "tests", "tests",
                            WL_OUTPUT_TRANSFORM_NORMAL);
    wl_output_send_mode(resource, WL_OUTPUT_MODE_CURRENT, output.width, output.height, 60000);
    if (wl_resource_get_version(resource) >= WL_OUTPUT_SCALE_SINCE_VERSION) {
        wl_output_send_scale(resource, whole_scale(output));
    }
    // Done closes the batch: a client applies the geometry, mode and scale together when it
    // arrives, so it has to go last. Clients bound at version 1 know neither scale nor done.
    if (wl_resource_get_version(resource) >= WL_OUTPUT_DONE_SINCE_VERSION) {
        wl_output_send_done(resource);
    }
}

// Tells the client its size in logical units: an output of 1920 x 1080 at 180 gives 1280 x 720.
// The surface must have both its layer and its output set.
void configure_layer(Surface& surface) {
    const Output& output = *surface.output;
    const int width = compositor.zero_configure ? 0 : logical(output.width, output.scale);
    const int height = compositor.zero_configure ? 0 : logical(output.height, output.scale);
    // The scale goes ahead of the configure, so that a client that draws in answer to the
    // configure already knows how many pixels to draw.
    if (surface.fractional != nullptr) {
        wp_fractional_scale_v1_send_preferred_scale(surface.fractional,
                                                    static_cast<std::uint32_t>(output.scale));
    }
    zwlr_layer_surface_v1_send_configure(surface.layer, wl_display_next_serial(compositor.display),
                                         static_cast<std::uint32_t>(width),
                                         static_cast<std::uint32_t>(height));
}

// Only sends the event. The layer stays in place until the client destroys it, so a second close
// command before then sends and logs it again.
void close_layer(Surface& surface) {
    zwlr_layer_surface_v1_send_closed(surface.layer);
    log_line("closed " + std::to_string(surface.id));
}

// wl_output
void release_resource(wl_client*, wl_resource* resource) {
    wl_resource_destroy(resource);
}

const struct wl_output_interface output_requests = {release_resource};

void forget_output_resource(wl_resource* resource) {
    if (auto* output = static_cast<Output*>(wl_resource_get_user_data(resource))) {
        auto& list = output->resources;
        list.erase(std::remove(list.begin(), list.end(), resource), list.end());
    }
}

// Runs for each client that binds the output's global. The state is sent at once, since a client
// expects it after binding without any request.
void bind_output(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
    auto& output = *static_cast<Output*>(data);
    wl_resource* resource =
        wl_resource_create(client, &wl_output_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(resource, &output_requests, &output, forget_output_resource);
    output.resources.push_back(resource);
    send_output_state(output, resource);
}

// wl_region: its shape matters to no test.
void region_destroy(wl_client*, wl_resource* resource) {
    wl_resource_destroy(resource);
}
void region_shape(wl_client*, wl_resource*, std::int32_t, std::int32_t, std::int32_t,
                  std::int32_t) {}
// The tables of requests are filled by position, in the protocol's order; here add and subtract
// share one empty function.
const struct wl_region_interface region_requests = {region_destroy, region_shape, region_shape};

// wl_surface
Surface* surface_of(wl_resource* resource) {
    return static_cast<Surface*>(wl_resource_get_user_data(resource));
}

void surface_destroy(wl_client*, wl_resource* resource) {
    wl_resource_destroy(resource);
}

// A null buffer is a valid request, and leaves the next commit with nothing to log.
void surface_attach(wl_client*, wl_resource* resource, wl_resource* buffer, std::int32_t,
                    std::int32_t) {
    surface_of(resource)->pending_buffer = buffer;
}

void surface_damage(wl_client*, wl_resource*, std::int32_t, std::int32_t, std::int32_t,
                    std::int32_t) {}

void surface_frame(wl_client* client, wl_resource* resource, std::uint32_t id) {
    wl_resource* callback = wl_resource_create(client, &wl_callback_interface, 1, id);
    wl_resource_set_implementation(callback, nullptr, nullptr, nullptr);
    surface_of(resource)->pending_frames.push_back(callback);
}

void surface_region(wl_client*, wl_resource*, wl_resource*) {}

// Applies the pending state first, so that the line logged for a buffer shows the scale and view
// of the same commit. A layer's first commit, normally made without a buffer, is what draws the
// first configure; later configures come from change_scale.
void surface_commit(wl_client* client, wl_resource* resource) {
    Surface& surface = *surface_of(resource);
    surface.scale = surface.pending_scale;
    surface.view_width = surface.pending_view_width;
    surface.view_height = surface.pending_view_height;
    if (surface.layer != nullptr && !surface.configured) {
        surface.configured = true;
        // With close-new on, the close takes the place of the configure, so the client is never
        // told a size for this surface here.
        if (compositor.close_new) {
            close_layer(surface);
        } else {
            configure_layer(surface);
        }
    }
    if (surface.pending_buffer != nullptr) {
        // Null for a buffer that is not shared memory; such a buffer is released like the others
        // but leaves no line in the log.
        wl_shm_buffer* buffer = wl_shm_buffer_get(surface.pending_buffer);
        if (buffer != nullptr) {
            log_line("commit " + std::to_string(surface.id) + " " +
                     std::to_string(wl_shm_buffer_get_width(buffer)) + "x" +
                     std::to_string(wl_shm_buffer_get_height(buffer)) + " scale " +
                     std::to_string(surface.scale) + " view " + std::to_string(surface.view_width) +
                     "x" + std::to_string(surface.view_height));
        }
        // No pixels are read, so the client can have its buffer back at once. Clearing the pointer
        // keeps a later commit without an attach from logging and releasing the same buffer again.
        wl_buffer_send_release(surface.pending_buffer);
        surface.pending_buffer = nullptr;
        // Entered once, with the first buffer. If the client has not bound the output by then, the
        // flag stays false and the next commit with a buffer tries again.
        if (!surface.entered && surface.output != nullptr) {
            if (wl_resource* output = output_resource_of(*surface.output, client)) {
                wl_surface_send_enter(resource, output);
                surface.entered = true;
            }
        }
    }
    // Frames are answered within the commit and not at a refresh rate, so a client that draws on
    // each callback runs as fast as it can commit.
    for (wl_resource* callback : surface.pending_frames) {
        wl_callback_send_done(callback, now_ms());
        wl_resource_destroy(callback);
    }
    surface.pending_frames.clear();
}

void surface_buffer_transform(wl_client*, wl_resource*, std::int32_t) {}

void surface_buffer_scale(wl_client*, wl_resource* resource, std::int32_t scale) {
    surface_of(resource)->pending_scale = scale;
}

// Filled by position, with set_opaque_region and set_input_region sharing one function, and damage
// and damage_buffer another. The last entry, offset, came with version 5; the compositor global
// offers 4 and surfaces take its bound version, so the null is not reached.
const struct wl_surface_interface surface_requests = {
    surface_destroy,      surface_attach, surface_damage, surface_frame,
    surface_region,       surface_region, surface_commit, surface_buffer_transform,
    surface_buffer_scale, surface_damage, nullptr};

void forget_surface(wl_resource* resource) {
    Surface* surface = surface_of(resource);
    // These callbacks belong to a commit that will not come, so they go without a done event.
    for (wl_resource* callback : surface->pending_frames) {
        wl_resource_destroy(callback);
    }
    // The parts may outlive the surface. With their user data null, unlink_part and
    // viewport_destination do nothing instead of reaching into the freed Surface.
    for (wl_resource* other : {surface->layer, surface->viewport, surface->fractional}) {
        if (other != nullptr) {
            wl_resource_set_user_data(other, nullptr);
        }
    }
    auto& list = compositor.surfaces;
    list.erase(std::remove(list.begin(), list.end(), surface), list.end());
    delete surface;
}

// wl_compositor
void create_surface(wl_client* client, wl_resource* resource, std::uint32_t id) {
    auto* surface = new Surface();
    // Numbers follow the order of creation and count surfaces without a layer too, so the layers
    // in the log need not be numbered without gaps.
    surface->id = compositor.next_surface++;
    surface->resource =
        wl_resource_create(client, &wl_surface_interface, wl_resource_get_version(resource), id);
    wl_resource_set_implementation(surface->resource, &surface_requests, surface, forget_surface);
    compositor.surfaces.push_back(surface);
}

void create_region(wl_client* client, wl_resource*, std::uint32_t id) {
    wl_resource* region = wl_resource_create(client, &wl_region_interface, 1, id);
    wl_resource_set_implementation(region, &region_requests, nullptr, nullptr);
}

const struct wl_compositor_interface compositor_requests = {create_surface, create_region};

void bind_compositor(wl_client* client, void*, std::uint32_t version, std::uint32_t id) {
    wl_resource* resource =
        wl_resource_create(client, &wl_compositor_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(resource, &compositor_requests, nullptr, nullptr);
}

// The parts of a surface that point back at it: a layer, a viewport, a fractional scale.
void unlink_part(wl_resource* resource) {
    Surface* surface = surface_of(resource);
    if (surface == nullptr) {
        return;
    }
    for (wl_resource** part : {&surface->layer, &surface->viewport, &surface->fractional}) {
        if (*part == resource) {
            *part = nullptr;
        }
    }
}

// zwlr_layer_surface_v1: its anchors, margins and keyboard matter to no test.
void layer_size(wl_client*, wl_resource*, std::uint32_t, std::uint32_t) {}
void layer_anchor(wl_client*, wl_resource*, std::uint32_t) {}
void layer_zone(wl_client*, wl_resource*, std::int32_t) {}
void layer_margin(wl_client*, wl_resource*, std::int32_t, std::int32_t, std::int32_t,
                  std::int32_t) {}
void layer_keyboard(wl_client*, wl_resource*, std::uint32_t) {}
void layer_popup(wl_client*, wl_resource*, wl_resource*) {}
// Acknowledgements are not checked against the serials sent, so a test can't learn from the log
// whether a client acknowledged a configure.
void layer_ack(wl_client*, wl_resource*, std::uint32_t) {}
void layer_layer(wl_client*, wl_resource*, std::uint32_t) {}

const struct zwlr_layer_surface_v1_interface layer_requests = {
    layer_size,  layer_anchor, layer_zone,       layer_margin, layer_keyboard,
    layer_popup, layer_ack,    release_resource, layer_layer};

// Makes the layer and logs it, but sends no size yet: that waits for the surface's first commit.
// Without an output named by the client the oldest one is taken, so an output command must have
// run before.
void get_layer_surface(wl_client* client, wl_resource*, std::uint32_t id, wl_resource* surface,
                       wl_resource* output, std::uint32_t, const char*) {
    Surface& drawn = *surface_of(surface);
    drawn.layer = wl_resource_create(client, &zwlr_layer_surface_v1_interface, 1, id);
    wl_resource_set_implementation(drawn.layer, &layer_requests, &drawn, unlink_part);
    drawn.output = output != nullptr ? static_cast<Output*>(wl_resource_get_user_data(output))
                                     : compositor.outputs.front().get();
    log_line("layer " + std::to_string(drawn.id) + " on " + std::to_string(drawn.output->id));
}

const struct zwlr_layer_shell_v1_interface layer_shell_requests = {get_layer_surface,
                                                                   release_resource};

void bind_layer_shell(wl_client* client, void*, std::uint32_t version, std::uint32_t id) {
    wl_resource* resource =
        wl_resource_create(client, &zwlr_layer_shell_v1_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(resource, &layer_shell_requests, nullptr, nullptr);
}

// wp_viewporter and wp_viewport
void viewport_source(wl_client*, wl_resource*, wl_fixed_t, wl_fixed_t, wl_fixed_t, wl_fixed_t) {}

// Held back until the surface's next commit. A client unsets the view with -1 x -1, which is also
// the value a surface starts with, so the log shows both alike.
void viewport_destination(wl_client*, wl_resource* resource, std::int32_t width,
                          std::int32_t height) {
    if (Surface* surface = surface_of(resource)) {
        surface->pending_view_width = width;
        surface->pending_view_height = height;
    }
}

const struct wp_viewport_interface viewport_requests = {release_resource, viewport_source,
                                                        viewport_destination};

void get_viewport(wl_client* client, wl_resource*, std::uint32_t id, wl_resource* surface) {
    Surface& drawn = *surface_of(surface);
    drawn.viewport = wl_resource_create(client, &wp_viewport_interface, 1, id);
    wl_resource_set_implementation(drawn.viewport, &viewport_requests, &drawn, unlink_part);
}

const struct wp_viewporter_interface viewporter_requests = {release_resource, get_viewport};

void bind_viewporter(wl_client* client, void*, std::uint32_t, std::uint32_t id) {
    wl_resource* resource = wl_resource_create(client, &wp_viewporter_interface, 1, id);
    wl_resource_set_implementation(resource, &viewporter_requests, nullptr, nullptr);
}

// wp_fractional_scale_manager_v1 and wp_fractional_scale_v1
const struct wp_fractional_scale_v1_interface fractional_requests = {release_resource};

// Sends no scale by itself: the client hears it with the next configure, so the object should be
// made before the layer's first commit to be told in time for the first drawing.
void get_fractional_scale(wl_client* client, wl_resource*, std::uint32_t id, wl_resource* surface) {
    Surface& drawn = *surface_of(surface);
    drawn.fractional = wl_resource_create(client, &wp_fractional_scale_v1_interface, 1, id);
    wl_resource_set_implementation(drawn.fractional, &fractional_requests, &drawn, unlink_part);
}

const struct wp_fractional_scale_manager_v1_interface fractional_manager_requests = {
    release_resource, get_fractional_scale};

void bind_fractional_scales(wl_client* client, void*, std::uint32_t, std::uint32_t id) {
    wl_resource* resource =
        wl_resource_create(client, &wp_fractional_scale_manager_v1_interface, 1, id);
    wl_resource_set_implementation(resource, &fractional_manager_requests, nullptr, nullptr);
}

// The commands.
Output& add_output(int width, int height, int scale) {
    auto output = std::make_unique<Output>();
    output->id = compositor.next_output++;
    output->width = width;
    output->height = height;
    output->scale = scale;
    output->global =
        wl_global_create(compositor.display, &wl_output_interface, 3, output.get(), bind_output);
    compositor.outputs.push_back(std::move(output));
    return *compositor.outputs.back();
}

// Sends the output's new state to each client that bound it, then configures its layers anew, as
// their logical size changes with the scale. An unknown id changes nothing.
void change_scale(int id, int scale) {
    for (const auto& output : compositor.outputs) {
        if (output->id != id) {
            continue;
        }
        output->scale = scale;
        for (wl_resource* resource : output->resources) {
            send_output_state(*output, resource);
        }
        // A layer still waiting for its first commit is passed over: that commit will read the new
        // scale. With close-new on, none is configured.
        for (Surface* surface : compositor.surfaces) {
            if (surface->output == output.get() && surface->layer != nullptr &&
                surface->configured && !compositor.close_new) {
                configure_layer(*surface);
            }
        }
    }
}

// Each pattern counts only if all its values were read, so "scale 1" without a scale does nothing.
// A line that matches no command is still answered with done.
void run_command(const std::string& line) {
    char word[32] = {};
    int a = 0;
    int b = 0;
    int c = 0;
    if (std::sscanf(line.c_str(), "output %d %d %d", &a, &b, &c) == 3) {
        add_output(a, b, c);
    } else if (std::sscanf(line.c_str(), "scale %d %d", &a, &b) == 2) {
        change_scale(a, b);
    } else if (line == "flash") {
        // Announced and taken back in one batch: a client that binds it after reading both
        // binds a global that is gone.
        Output& output = add_output(640, 480, 120);
        // Only the global goes: the Output stays in the list and keeps its number, so after output
        // 1 and a flash the next output is 3.
        wl_global_destroy(output.global);
        output.global = nullptr;
    } else if (std::sscanf(line.c_str(), "zero %31s", word) == 1) {
        compositor.zero_configure = std::strcmp(word, "on") == 0;
    } else if (line == "close") {
        for (Surface* surface : compositor.surfaces) {
            if (surface->layer != nullptr) {
                close_layer(*surface);
            }
        }
    } else if (std::sscanf(line.c_str(), "close-new %31s", word) == 1) {
        compositor.close_new = std::strcmp(word, "on") == 0;
    }
    // Events are written out to the clients before the answer, so a test that reads done knows
    // they were not left waiting for the event loop's next turn.
    wl_display_flush_clients(compositor.display);
    const char done[] = "done\n";
    // The answer goes back on the descriptor the commands came from, apart from the log, so
    // standard input has to be open both ways, as a socket is. The closing zero of the text is not
    // sent.
    if (write(STDIN_FILENO, done, sizeof done - 1) < 0) {
        wl_display_terminate(compositor.display);
    }
}

int read_commands(int fd, std::uint32_t, void*) {
    char bytes[256];
    const ssize_t got = read(fd, bytes, sizeof bytes);
    // An end of input means that the controlling side has closed, so the compositor stops and does
    // not outlive it.
    if (got <= 0) {
        wl_display_terminate(compositor.display);
        return 0;
    }
    // A read may end inside a line or hold several. "scale 1 1" followed by "80" and a newline
    // runs once as "scale 1 180"; two whole lines in one read run in order, each with its own
    // done.
    for (ssize_t index = 0; index < got; ++index) {
        if (bytes[index] == '\n') {
            run_command(compositor.command);
            compositor.command.clear();
        } else {
            compositor.command += bytes[index];
        }
    }
    return 0;
}

// The event loop calls this as an ordinary callback, not in a signal handler, so it may use the
// library freely.
int end_on_signal(int, void*) {
    wl_display_terminate(compositor.display);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: tamsel-test-compositor SOCKET\n", stderr);
        return 2;
    }
    compositor.display = wl_display_create();
    if (wl_display_add_socket(compositor.display, argv[1]) != 0) {
        std::fprintf(stderr, "tamsel-test-compositor: cannot listen on %s\n", argv[1]);
        return 1;
    }
    // The library supplies wl_shm itself, and buffers made through it are the ones that
    // surface_commit can measure.
    wl_display_init_shm(compositor.display);
    wl_global_create(compositor.display, &wl_compositor_interface, 4, nullptr, bind_compositor);
    wl_global_create(compositor.display, &zwlr_layer_shell_v1_interface, 1, nullptr,
                     bind_layer_shell);
    wl_global_create(compositor.display, &wp_viewporter_interface, 1, nullptr, bind_viewporter);
    wl_global_create(compositor.display, &wp_fractional_scale_manager_v1_interface, 1, nullptr,
                     bind_fractional_scales);
    wl_event_loop* loop = wl_display_get_event_loop(compositor.display);
    wl_event_loop_add_fd(loop, STDIN_FILENO, WL_EVENT_READABLE, read_commands, nullptr);
    wl_event_loop_add_signal(loop, SIGTERM, end_on_signal, nullptr);
    wl_event_loop_add_signal(loop, SIGINT, end_on_signal, nullptr);
    // Logged once the socket listens and the globals exist, so a starter that waits for it can
    // connect. There is no output yet; the first comes with a command.
    log_line("ready");
    wl_display_run(compositor.display);
    // Clients go first: destroying their resources runs the destructors above, which still use the
    // lists of outputs and surfaces.
    wl_display_destroy_clients(compositor.display);
    wl_display_destroy(compositor.display);
    return 0;
}
