/*
 * Plays the compositor's side of Wayland inside a test's own process, so the test can steer a
 * client and look at what it drew. Starting it opens a socket and offers the globals; the handlers
 * then reach one shared ScriptedCompositor through user data and keep a record for each surface. A
 * commit moves pending state into that record and copies a shm picture as RGB, which the query
 * functions read. The send functions queue input and output changes for clients. Requests are
 * handled only while serve_until, or a function built on it, runs the event loop.
 */
#include "tests/wayland_scripted_compositor.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <wayland-server-protocol.h>
#include <wayland-server.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

// wayland-scanner names an argument of the layer shell `namespace`, a word of C++'s own.
#define namespace layer_namespace
#include "wlr-layer-shell-unstable-v1-server-protocol.h"
#undef namespace

#include "fractional-scale-v1-server-protocol.h"
#include "viewporter-server-protocol.h"

namespace {

using Clock = std::chrono::steady_clock;

// Valid only for resources whose user data is the compositor itself. A wl_output carries a
// ScriptedOutputGlobal instead and must go through output_index or that struct's compositor
// pointer; the cast here would not notice the mix-up.
ScriptedCompositor& compositor_of(wl_resource* resource) {
    return *static_cast<ScriptedCompositor*>(wl_resource_get_user_data(resource));
}

// Event times on the wire are 32-bit milliseconds, so the cast drops the high bits and the value
// wraps after about 49.7 days of uptime. Only differences between two times mean anything.
std::uint32_t now_ms() {
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1'000'000);
}

// The destroy handlers call this so that the send functions don't write to a dead resource. A
// resource that isn't in the list leaves it as it was.
void forget_resource(std::vector<wl_resource*>& resources, wl_resource* resource) {
    resources.erase(std::remove(resources.begin(), resources.end(), resource), resources.end());
}

// Serves as the destroy or release request of many interfaces. The list upkeep is left to the
// resource's destroy handler, which libwayland runs both here and when a client disconnects, so
// both ways out share one cleanup.
void destroy_resource(wl_client*, wl_resource* resource) {
    wl_resource_destroy(resource);
}

// Returns null once the surface's record is gone, so callers check it. The records are held by
// unique_ptr, so the pointer outlives growth of the vector, but not forget_surface.
ScriptedSurface* surface_record(ScriptedCompositor& compositor, wl_resource* surface) {
    for (const auto& record : compositor.surfaces) {
        if (record->surface == surface) {
            return record.get();
        }
    }
    return nullptr;
}

// Regions: taken and dropped, as nothing here hit-tests.
void region_add(wl_client*, wl_resource*, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {}
// The add and subtract requests have the same signature, so region_add fills both slots.
const struct wl_region_interface region_requests = {destroy_resource, region_add, region_add};

// What a picture in wl_shm holds, kept as RGB. The buffers are XRGB8888 or ARGB8888.
void keep_picture(ScriptedSurface& record, wl_resource* buffer) {
    // Null for a buffer that isn't shm memory. Such a commit leaves the record's size, pixels and
    // picture count as they were.
    wl_shm_buffer* shm = wl_shm_buffer_get(buffer);
    if (shm == nullptr) {
        return;
    }
    const int width = wl_shm_buffer_get_width(shm);
    const int height = wl_shm_buffer_get_height(shm);
    const int stride = wl_shm_buffer_get_stride(shm);
    record.width = width;
    record.height = height;
    // The copy is packed at three bytes a pixel, with no padding between rows: pixel (x, y) starts
    // at (y * width + x) * 3. Widening to size_t first keeps the product from overflowing an int.
    record.rgb.resize(static_cast<std::size_t>(width) * height * 3);
    // The pixels live in a pool that the client shares and could shrink. Between begin and end,
    // libwayland catches the fault of reading past the pool's end, so each read of the data has to
    // stay inside this pair.
    wl_shm_buffer_begin_access(shm);
    const auto* data = static_cast<const std::uint8_t*>(wl_shm_buffer_get_data(shm));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint32_t pixel = 0;
            // Rows are stepped by stride, which may be larger than width * 4. The memcpy reads the
            // pixel as one native 32-bit word without relying on alignment.
            std::memcpy(&pixel, data + static_cast<std::size_t>(y) * stride + x * 4, 4);
            std::uint8_t* to = &record.rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            // The word holds alpha or padding on top, then red, green and blue: 0xFF336699 is
            // stored as 0x33, 0x66, 0x99. The top byte is dropped, so an ARGB picture keeps its
            // colour values as they are, with no blending.
            to[0] = static_cast<std::uint8_t>(pixel >> 16);
            to[1] = static_cast<std::uint8_t>(pixel >> 8);
            to[2] = static_cast<std::uint8_t>(pixel);
        }
    }
    wl_shm_buffer_end_access(shm);
    // Counted last, so a count above zero means that width, height and rgb hold a real picture.
    // layer_surface_on and the first-picture test in surface_commit rest on this.
    ++record.pictures;
}

// The focus is recorded even if the client has no keyboard yet; get_keyboard then sends the enter
// when one is made. The keys in options.keys_held are reported as already down at the moment of
// entering.
void give_keyboard(ScriptedCompositor& compositor, ScriptedSurface& record) {
    compositor.keyboard_focus = record.surface;
    wl_client* client = wl_resource_get_client(record.surface);
    wl_array keys;
    wl_array_init(&keys);
    for (std::uint32_t key : compositor.options.keys_held) {
        *static_cast<std::uint32_t*>(wl_array_add(&keys, sizeof key)) = key;
    }
    // A client may hold several wl_keyboard objects, and each gets its own enter with its own
    // serial. Keyboards of other clients are passed over.
    for (wl_resource* keyboard : compositor.keyboards) {
        if (wl_resource_get_client(keyboard) == client) {
            wl_keyboard_send_enter(keyboard, wl_display_next_serial(compositor.display),
                                   record.surface, &keys);
        }
    }
    wl_array_release(&keys);
}

// Scales are counted in 120ths, so 120 means 1.0 and 180 means 1.5. An output with no entry in
// output_scales gets 120, and a negative index does too, as the cast turns it into a huge number.
int output_scale(const ScriptedCompositor& compositor, int output) {
    const auto& scales = compositor.options.output_scales;
    return static_cast<std::size_t>(output) < scales.size() ? scales[output] : 120;
}

// An output's size in logical units: its pixels over its scale.
int logical_side(int pixels, int scale) {
    return (pixels * 120 + scale / 2) / scale;
}

// Its fractional scale first, then its size, or 0 x 0 if the options say so.
void send_layer_configure(ScriptedCompositor& compositor, ScriptedSurface& record) {
    const ScriptedOutputSize size = compositor.options.outputs[record.output];
    const int scale = output_scale(compositor, record.output);
    if (record.fractional_scale != nullptr) {
        // The protocol's preferred_scale is in 120ths as well, so the number goes out unconverted.
        // Sending it ahead of the configure lets the client know the scale by the time it picks a
        // buffer size.
        wp_fractional_scale_v1_send_preferred_scale(record.fractional_scale,
                                                    static_cast<std::uint32_t>(scale));
    }
    const bool zero = compositor.options.zero_configures;
    zwlr_layer_surface_v1_send_configure(
        record.layer_surface, wl_display_next_serial(compositor.display),
        zero ? 0 : static_cast<std::uint32_t>(logical_side(size.width, scale)),
        zero ? 0 : static_cast<std::uint32_t>(logical_side(size.height, scale)));
    // Stops surface_commit from configuring again at the next commit, and marks the surface as one
    // that set_scripted_output_scale should reconfigure.
    record.configured = true;
}

int output_index(wl_resource* output);

// wl_surface.enter, with the client's own wl_output of the output.
void enter_output(ScriptedCompositor& compositor, ScriptedSurface& record) {
    for (wl_resource* output : compositor.outputs) {
        if (wl_resource_get_client(output) == wl_resource_get_client(record.surface) &&
            output_index(output) == record.output) {
            wl_surface_send_enter(record.surface, output);
            record.entered = true;
        }
    }
}

// A commit shows the picture at once: its frame callbacks are done and its buffer is free.
void surface_commit(wl_client*, wl_resource* surface) {
    ScriptedCompositor& compositor = compositor_of(surface);
    ScriptedSurface* record = surface_record(compositor, surface);
    if (record == nullptr) {
        return;
    }
    // Read before keep_picture raises the count, as the keyboard is handed over on the commit that
    // takes the count from zero.
    const bool first_picture = record->pictures == 0;
    // Scale and viewport size are double-buffered: requests set the pending values, and they take
    // effect here. They aren't cleared afterwards, so a commit that leaves them alone keeps the
    // earlier ones.
    record->buffer_scale = record->pending_buffer_scale;
    record->view_width = record->pending_view_width;
    record->view_height = record->pending_view_height;
    // A commit without an attach, or with a null buffer, adds no picture and leaves the last one
    // in the record.
    if (record->buffer_attached && record->pending_buffer != nullptr) {
        keep_picture(*record, record->pending_buffer);
        // The pixels have been copied by now, so the client may reuse the buffer straight away.
        // Releasing it before keep_picture would let the client be told it can draw over pixels
        // still to be read.
        wl_buffer_send_release(record->pending_buffer);
        if (record->layer_surface != nullptr && !record->entered) {
            enter_output(compositor, *record);
        }
    }
    record->pending_buffer = nullptr;
    record->buffer_attached = false;
    for (wl_resource* callback : record->pending_frames) {
        wl_callback_send_done(callback, now_ms());
        wl_resource_destroy(callback);
    }
    record->pending_frames.clear();
    // The first commit of a layer surface asks for a size and gets either a closed event or a
    // configure. Marking it configured in the closed case too keeps later commits from repeating
    // the event.
    if (record->layer_surface != nullptr && !record->configured &&
        compositor.options.close_new_layer_surfaces) {
        zwlr_layer_surface_v1_send_closed(record->layer_surface);
        record->configured = true;
    } else if (record->layer_surface != nullptr && !record->configured) {
        send_layer_configure(compositor, *record);
    } else if (record->layer_surface != nullptr && first_picture && record->pictures > 0 &&
               record->keyboard_interactivity != 0 && compositor.keyboard_focus == nullptr) {
        give_keyboard(compositor, *record);
    }
}

// Only remembers the buffer; its pixels are read at commit. The separate flag tells a null attach
// from no attach at all, which pending_buffer alone could not. The offsets are ignored.
void surface_attach(wl_client*, wl_resource* surface, wl_resource* buffer, std::int32_t,
                    std::int32_t) {
    ScriptedSurface* record = surface_record(compositor_of(surface), surface);
    if (record != nullptr) {
        record->pending_buffer = buffer;
        record->buffer_attached = true;
    }
}

void surface_damage(wl_client*, wl_resource*, std::int32_t, std::int32_t, std::int32_t,
                    std::int32_t) {}

// A callback's user data is the compositor, not its surface, so the pending list of every record
// is searched.
void forget_frame(wl_resource* callback) {
    ScriptedCompositor& compositor = compositor_of(callback);
    for (const auto& record : compositor.surfaces) {
        forget_resource(record->pending_frames, callback);
    }
}

// The callback waits in the record until the next commit of this surface. It has no requests,
// hence the null implementation.
void surface_frame(wl_client* client, wl_resource* surface, std::uint32_t id) {
    ScriptedCompositor& compositor = compositor_of(surface);
    wl_resource* callback = wl_resource_create(client, &wl_callback_interface, 1, id);
    wl_resource_set_implementation(callback, nullptr, &compositor, forget_frame);
    ScriptedSurface* record = surface_record(compositor, surface);
    if (record != nullptr) {
        record->pending_frames.push_back(callback);
    }
}

void surface_region(wl_client*, wl_resource*, wl_resource*) {}
void surface_number(wl_client*, wl_resource*, std::int32_t) {}

void surface_buffer_scale(wl_client*, wl_resource* surface, std::int32_t scale) {
    if (ScriptedSurface* record = surface_record(compositor_of(surface), surface)) {
        record->pending_buffer_scale = scale;
    }
}

// The slots follow the order of the protocol's requests, so handlers with matching signatures fill
// several: surface_region takes the opaque and the input region, surface_damage both kinds of
// damage, and surface_number the buffer transform. The last slot may be null because wl_compositor
// is offered at version 4 and the offset request came with version 5.
const struct wl_surface_interface surface_requests = {
    destroy_resource,     surface_attach, surface_damage, surface_frame,
    surface_region,       surface_region, surface_commit, surface_number,
    surface_buffer_scale, surface_damage, nullptr};

// Clears both focuses before the record goes, as the send functions read the client from the
// focused resource. When a client disconnects, its surface may go before its layer surface or
// viewport; their handlers then find no record and do nothing.
void forget_surface(wl_resource* surface) {
    ScriptedCompositor& compositor = compositor_of(surface);
    if (compositor.pointer_focus == surface) {
        compositor.pointer_focus = nullptr;
    }
    if (compositor.keyboard_focus == surface) {
        compositor.keyboard_focus = nullptr;
    }
    auto& surfaces = compositor.surfaces;
    surfaces.erase(
        std::remove_if(surfaces.begin(), surfaces.end(),
                       [surface](const auto& record) { return record->surface == surface; }),
        surfaces.end());
}

// The surface takes the version of the wl_compositor it came from, which decides the requests
// libwayland accepts on it. The record exists from here until forget_surface, whether or not the
// surface gets a role.
void create_surface(wl_client* client, wl_resource* resource, std::uint32_t id) {
    ScriptedCompositor& compositor = compositor_of(resource);
    wl_resource* surface =
        wl_resource_create(client, &wl_surface_interface, wl_resource_get_version(resource), id);
    wl_resource_set_implementation(surface, &surface_requests, &compositor, forget_surface);
    auto record = std::make_unique<ScriptedSurface>();
    record->surface = surface;
    compositor.surfaces.push_back(std::move(record));
}

void create_region(wl_client* client, wl_resource* resource, std::uint32_t id) {
    wl_resource* region = wl_resource_create(client, &wl_region_interface, 1, id);
    wl_resource_set_implementation(region, &region_requests, &compositor_of(resource), nullptr);
}

const struct wl_compositor_interface compositor_requests = {create_surface, create_region};

// The global's data is the compositor, and passing it on as the resource's user data is what makes
// compositor_of work in the requests that follow.
void bind_compositor(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
    wl_resource* resource =
        wl_resource_create(client, &wl_compositor_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(resource, &compositor_requests, data, nullptr);
}

// Outputs: the index of each in the options rides in the global's data.
const struct wl_output_interface output_requests = {destroy_resource};

// The ScriptedOutputGlobal must still be alive here. It stays in output_globals until
// stop_scripted_compositor resets the compositor, which happens after the clients are destroyed.
void forget_output(wl_resource* output) {
    const auto& global = *static_cast<ScriptedOutputGlobal*>(wl_resource_get_user_data(output));
    forget_resource(global.compositor->outputs, output);
}

void send_output_scale(wl_resource* output, int scale) {
    if (wl_resource_get_version(output) >= WL_OUTPUT_SCALE_SINCE_VERSION) {
        // wl_output.scale is a whole number, so the 120ths are rounded up: 120 gives 239 / 120 =
        // 1, while 180 gives 299 / 120 = 2. The exact value reaches the client through the
        // fractional scale object.
        wl_output_send_scale(output, (scale + 119) / 120);
    }
}

// Describes the output as the options stand at the time of binding, so a client that binds late
// sees the current scale. The index must point into options.outputs.
void bind_output(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
    const auto& global = *static_cast<ScriptedOutputGlobal*>(data);
    wl_resource* output =
        wl_resource_create(client, &wl_output_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(output, &output_requests, data, forget_output);
    global.compositor->outputs.push_back(output);
    const ScriptedOutputSize size = global.compositor->options.outputs[global.index];
    // The physical size is given in millimetres as a quarter of the pixels, so 1920 pixels become
    // 480 mm. Each output is placed at 0, 0, so positions don't tell them apart; their names do.
    wl_output_send_geometry(output, 0, 0, size.width / 4, size.height / 4,
                            WL_OUTPUT_SUBPIXEL_UNKNOWN, "Tamsel", "scripted",
                            WL_OUTPUT_TRANSFORM_NORMAL);
    // The refresh rate is in millihertz, so 60000 is 60 Hz.
    wl_output_send_mode(output, WL_OUTPUT_MODE_CURRENT, size.width, size.height, 60000);
    send_output_scale(output, output_scale(*global.compositor, global.index));
    if (version >= WL_OUTPUT_NAME_SINCE_VERSION) {
        // Names count from one: the output at index 0 is SCRIPTED-1. Events newer than the version
        // the client bound must not be sent, hence the checks here and below.
        wl_output_send_name(output, ("SCRIPTED-" + std::to_string(global.index + 1)).c_str());
    }
    if (version >= WL_OUTPUT_DONE_SINCE_VERSION) {
        // Closes the batch: a client applies the properties above together once done arrives, so
        // it has to come last.
        wl_output_send_done(output);
    }
}

int output_index(wl_resource* output) {
    return static_cast<ScriptedOutputGlobal*>(wl_resource_get_user_data(output))->index;
}

// The seat and its devices.
void forget_keyboard(wl_resource* resource) {
    forget_resource(compositor_of(resource).keyboards, resource);
}
void forget_pointer(wl_resource* resource) {
    forget_resource(compositor_of(resource).pointers, resource);
}
void forget_touch(wl_resource* resource) {
    forget_resource(compositor_of(resource).touches, resource);
}
void forget_seat(wl_resource* resource) {
    forget_resource(compositor_of(resource).seats, resource);
}

void set_cursor(wl_client*, wl_resource*, std::uint32_t, wl_resource*, std::int32_t, std::int32_t) {
}

// A cursor the client sets is accepted and ignored.
const struct wl_pointer_interface pointer_requests = {set_cursor, destroy_resource};
const struct wl_keyboard_interface keyboard_requests = {destroy_resource};
const struct wl_touch_interface touch_requests = {destroy_resource};

// The keymap: none, which the protocol allows; the saver's cover reads no characters.
void send_no_keymap(wl_resource* keyboard) {
    // The event carries a file descriptor even when there is no keymap, so an empty one is opened
    // for it. libwayland duplicates the descriptor when it queues the event, so this one can be
    // closed right after.
    const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
    wl_keyboard_send_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_NO_KEYMAP, nothing, 0);
    close(nothing);
}

void get_pointer(wl_client* client, wl_resource* seat, std::uint32_t id) {
    ScriptedCompositor& compositor = compositor_of(seat);
    wl_resource* pointer =
        wl_resource_create(client, &wl_pointer_interface, wl_resource_get_version(seat), id);
    wl_resource_set_implementation(pointer, &pointer_requests, &compositor, forget_pointer);
    compositor.pointers.push_back(pointer);
}

void get_keyboard(wl_client* client, wl_resource* seat, std::uint32_t id) {
    ScriptedCompositor& compositor = compositor_of(seat);
    wl_resource* keyboard =
        wl_resource_create(client, &wl_keyboard_interface, wl_resource_get_version(seat), id);
    wl_resource_set_implementation(keyboard, &keyboard_requests, &compositor, forget_keyboard);
    compositor.keyboards.push_back(keyboard);
    // The keymap goes out before any enter or key event, as a client needs to know how to read the
    // keys first.
    send_no_keymap(keyboard);
    // A keyboard taken anew (the seat lost it and got it back) is told where the focus is.
    if (compositor.keyboard_focus != nullptr &&
        wl_resource_get_client(compositor.keyboard_focus) == client) {
        // Here the enter lists no held keys, unlike the one from give_keyboard.
        wl_array keys;
        wl_array_init(&keys);
        wl_keyboard_send_enter(keyboard, wl_display_next_serial(compositor.display),
                               compositor.keyboard_focus, &keys);
        wl_array_release(&keys);
    }
}

void get_touch(wl_client* client, wl_resource* seat, std::uint32_t id) {
    ScriptedCompositor& compositor = compositor_of(seat);
    wl_resource* touch =
        wl_resource_create(client, &wl_touch_interface, wl_resource_get_version(seat), id);
    wl_resource_set_implementation(touch, &touch_requests, &compositor, forget_touch);
    compositor.touches.push_back(touch);
}

const struct wl_seat_interface seat_requests = {get_pointer, get_keyboard, get_touch,
                                                destroy_resource};

// The seat is kept in the list so that set_seat_capabilities can tell it of later changes. The
// client learns from the capabilities which devices it may ask for.
void bind_seat(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
    auto& compositor = *static_cast<ScriptedCompositor*>(data);
    wl_resource* seat =
        wl_resource_create(client, &wl_seat_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(seat, &seat_requests, &compositor, forget_seat);
    compositor.seats.push_back(seat);
    wl_seat_send_capabilities(seat, compositor.options.seat_capabilities);
    if (version >= WL_SEAT_NAME_SINCE_VERSION) {
        wl_seat_send_name(seat, "seat0");
    }
}

// The layer shell: each layer surface fills its output, whatever it asks.
void layer_size(wl_client*, wl_resource*, std::uint32_t, std::uint32_t) {}
void layer_anchor(wl_client*, wl_resource*, std::uint32_t) {}

// Finds the record by its role object, not by the wl_surface. Null once either of the two is gone,
// so the handlers check it.
ScriptedSurface* layer_record(wl_resource* layer_surface) {
    ScriptedCompositor& compositor = compositor_of(layer_surface);
    for (const auto& record : compositor.surfaces) {
        if (record->layer_surface == layer_surface) {
            return record.get();
        }
    }
    return nullptr;
}

// Stored at once, without waiting for a commit, as are the layer and the keyboard interactivity. A
// test sees the latest request even if the client hasn't committed it.
void layer_exclusive_zone(wl_client*, wl_resource* layer_surface, std::int32_t zone) {
    if (ScriptedSurface* record = layer_record(layer_surface)) {
        record->exclusive_zone = zone;
    }
}

void layer_margin(wl_client*, wl_resource*, std::int32_t, std::int32_t, std::int32_t,
                  std::int32_t) {}

void layer_keyboard_interactivity(wl_client*, wl_resource* layer_surface, std::uint32_t value) {
    if (ScriptedSurface* record = layer_record(layer_surface)) {
        record->keyboard_interactivity = value;
    }
}

void layer_popup(wl_client*, wl_resource*, wl_resource*) {}
// Acknowledgements aren't tracked; surface_commit takes a picture whether or not the client acked
// the configure.
void layer_ack(wl_client*, wl_resource*, std::uint32_t) {}

void layer_set_layer(wl_client*, wl_resource* layer_surface, std::uint32_t layer) {
    if (ScriptedSurface* record = layer_record(layer_surface)) {
        record->layer = layer;
    }
}

const struct zwlr_layer_surface_v1_interface layer_surface_requests = {
    layer_size,  layer_anchor, layer_exclusive_zone, layer_margin,   layer_keyboard_interactivity,
    layer_popup, layer_ack,    destroy_resource,     layer_set_layer};

// Resetting configured lets a new layer surface on the same wl_surface go through the first-commit
// configure again. The picture already kept stays in the record.
void forget_layer_surface(wl_resource* layer_surface) {
    if (ScriptedSurface* record = layer_record(layer_surface)) {
        record->layer_surface = nullptr;
        record->configured = false;
    }
}

void get_layer_surface(wl_client* client, wl_resource* shell, std::uint32_t id,
                       wl_resource* surface, wl_resource* output, std::uint32_t layer,
                       const char*) {
    ScriptedCompositor& compositor = compositor_of(shell);
    wl_resource* layer_surface = wl_resource_create(client, &zwlr_layer_surface_v1_interface,
                                                    wl_resource_get_version(shell), id);
    wl_resource_set_implementation(layer_surface, &layer_surface_requests, &compositor,
                                   forget_layer_surface);
    if (ScriptedSurface* record = surface_record(compositor, surface)) {
        record->layer_surface = layer_surface;
        // A client may leave the choice of output to the compositor by passing null; it then gets
        // the output at index 0.
        record->output = output != nullptr ? output_index(output) : 0;
        record->layer = layer;
    }
    // A running total that destroying a layer surface doesn't lower, so a surface made anew shows
    // up as a higher count.
    ++compositor.layer_surfaces_made;
}

const struct zwlr_layer_shell_v1_interface layer_shell_requests = {get_layer_surface,
                                                                   destroy_resource};

void bind_layer_shell(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
    wl_resource* shell =
        wl_resource_create(client, &zwlr_layer_shell_v1_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(shell, &layer_shell_requests, data, nullptr);
}

// The viewporter and fractional scales: what a surface asks is kept in its record.
ScriptedSurface* part_record(wl_resource* part) {
    ScriptedCompositor& compositor = compositor_of(part);
    for (const auto& record : compositor.surfaces) {
        if (record->viewport == part || record->fractional_scale == part) {
            return record.get();
        }
    }
    return nullptr;
}

// Clears just the pointer that matches: dropping the viewport leaves the surface's fractional
// scale in place, and the other way round.
void forget_part(wl_resource* part) {
    if (ScriptedSurface* record = part_record(part)) {
        record->viewport = record->viewport == part ? nullptr : record->viewport;
        record->fractional_scale =
            record->fractional_scale == part ? nullptr : record->fractional_scale;
    }
}

void viewport_source(wl_client*, wl_resource*, wl_fixed_t, wl_fixed_t, wl_fixed_t, wl_fixed_t) {}

// Pending until surface_commit copies it to view_width and view_height. The source rectangle isn't
// kept.
void viewport_destination(wl_client*, wl_resource* viewport, std::int32_t width,
                          std::int32_t height) {
    if (ScriptedSurface* record = part_record(viewport)) {
        record->pending_view_width = width;
        record->pending_view_height = height;
    }
}

const struct wp_viewport_interface viewport_requests = {destroy_resource, viewport_source,
                                                        viewport_destination};

void get_viewport(wl_client* client, wl_resource* viewporter, std::uint32_t id,
                  wl_resource* surface) {
    ScriptedCompositor& compositor = compositor_of(viewporter);
    wl_resource* viewport = wl_resource_create(client, &wp_viewport_interface, 1, id);
    wl_resource_set_implementation(viewport, &viewport_requests, &compositor, forget_part);
    if (ScriptedSurface* record = surface_record(compositor, surface)) {
        record->viewport = viewport;
    }
}

const struct wp_viewporter_interface viewporter_requests = {destroy_resource, get_viewport};

void bind_viewporter(wl_client* client, void* data, std::uint32_t, std::uint32_t id) {
    wl_resource* viewporter = wl_resource_create(client, &wp_viewporter_interface, 1, id);
    wl_resource_set_implementation(viewporter, &viewporter_requests, data, nullptr);
}

const struct wp_fractional_scale_v1_interface fractional_scale_requests = {destroy_resource};

// Sends no scale here. The client hears it with the next configure, so an object made before the
// first commit gets the scale just ahead of the first size.
void get_fractional_scale(wl_client* client, wl_resource* manager, std::uint32_t id,
                          wl_resource* surface) {
    ScriptedCompositor& compositor = compositor_of(manager);
    wl_resource* scale = wl_resource_create(client, &wp_fractional_scale_v1_interface, 1, id);
    wl_resource_set_implementation(scale, &fractional_scale_requests, &compositor, forget_part);
    if (ScriptedSurface* record = surface_record(compositor, surface)) {
        record->fractional_scale = scale;
    }
}

const struct wp_fractional_scale_manager_v1_interface fractional_scales_requests = {
    destroy_resource, get_fractional_scale};

void bind_fractional_scales(wl_client* client, void* data, std::uint32_t, std::uint32_t id) {
    wl_resource* manager =
        wl_resource_create(client, &wp_fractional_scale_manager_v1_interface, 1, id);
    wl_resource_set_implementation(manager, &fractional_scales_requests, data, nullptr);
}

// The struct is heap-allocated because libwayland keeps its address as the global's data; the
// address has to stay the same while output_globals grows. The global is returned for callers that
// want to withdraw it.
wl_global* make_output_global(ScriptedCompositor& compositor, int index) {
    compositor.output_globals.push_back(
        std::make_unique<ScriptedOutputGlobal>(ScriptedOutputGlobal{&compositor, index}));
    return wl_global_create(compositor.display, &wl_output_interface, 4,
                            compositor.output_globals.back().get(), bind_output);
}

// Yields the surface through the reference and its client as the result. Both are null while the
// output has no layer surface with a picture, so input can't reach a client before it has drawn.
wl_client* client_of_surface_on(const ScriptedCompositor& compositor, int output,
                                wl_resource*& surface) {
    const ScriptedSurface* record = layer_surface_on(compositor, output);
    surface = record != nullptr ? record->surface : nullptr;
    return surface != nullptr ? wl_resource_get_client(surface) : nullptr;
}

// From version 5 on, a client collects pointer events until a frame ends the group, so each enter,
// motion or axis event is followed by one. Older pointers don't know the event.
void end_pointer_event(wl_resource* pointer) {
    if (wl_resource_get_version(pointer) >= WL_POINTER_FRAME_SINCE_VERSION) {
        wl_pointer_send_frame(pointer);
    }
}

}  // namespace

// The globals and resources keep the address of compositor, so it must stay where it is until
// stop_scripted_compositor has run. If a step after the directory is made fails, the directory and
// any display are left in compositor for that function to release.
bool start_scripted_compositor(const ScriptedCompositorOptions& options,
                               ScriptedCompositor& compositor, std::string& error) {
    compositor.options = options;
    // mkdtemp replaces the X's in place, so the array must be writable and holds the real path
    // afterwards. It is called only when no shared directory was given.
    char made[] = "/tmp/tamsel-scripted-XXXXXX";
    if (options.shared_runtime_dir.empty() && mkdtemp(made) == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    // Remembers who made the directory, so that stopping one compositor doesn't delete a shared
    // directory that others may still use.
    compositor.owns_runtime_dir = options.shared_runtime_dir.empty();
    compositor.runtime_dir = compositor.owns_runtime_dir ? made : options.shared_runtime_dir;
    const char* folder = compositor.runtime_dir.c_str();
    compositor.display = wl_display_create();
    if (compositor.display == nullptr) {
        error = "wl_display_create failed";
        return false;
    }
    // The socket's place comes from XDG_RUNTIME_DIR, read as it is added.
    const char* previous = std::getenv("XDG_RUNTIME_DIR");
    // Copied before setenv, which may overwrite or free the string getenv returned. After that,
    // previous serves only to tell a variable that was unset from one that was empty.
    const std::string kept = previous != nullptr ? previous : "";
    setenv("XDG_RUNTIME_DIR", folder, 1);
    // Takes a free name in the directory, so several compositors can share one. The environment
    // belongs to the whole process, which is why the old value is put back before the result is
    // checked.
    const char* socket = wl_display_add_socket_auto(compositor.display);
    if (previous != nullptr) {
        setenv("XDG_RUNTIME_DIR", kept.c_str(), 1);
    } else {
        unsetenv("XDG_RUNTIME_DIR");
    }
    if (socket == nullptr) {
        error = "no socket for the scripted compositor";
        return false;
    }
    compositor.socket = socket;
    // Offers wl_shm with XRGB8888 and ARGB8888, the two layouts keep_picture reads.
    wl_display_init_shm(compositor.display);
    wl_global_create(compositor.display, &wl_compositor_interface, 4, &compositor, bind_compositor);
    for (std::size_t index = 0; index < options.outputs.size(); ++index) {
        make_output_global(compositor, static_cast<int>(index));
    }
    wl_global_create(compositor.display, &wl_seat_interface, static_cast<int>(options.seat_version),
                     &compositor, bind_seat);
    wl_global_create(compositor.display, &zwlr_layer_shell_v1_interface, 4, &compositor,
                     bind_layer_shell);
    wl_global_create(compositor.display, &wp_viewporter_interface, 1, &compositor, bind_viewporter);
    wl_global_create(compositor.display, &wp_fractional_scale_manager_v1_interface, 1, &compositor,
                     bind_fractional_scales);
    return true;
}

void stop_scripted_compositor(ScriptedCompositor& compositor) {
    if (compositor.display != nullptr) {
        // The clients go first: their destroy handlers still edit the lists in compositor and read
        // the output globals, and wl_display_destroy doesn't disconnect clients itself. Only then
        // is it fine to reset the struct below.
        wl_display_destroy_clients(compositor.display);
        wl_display_destroy(compositor.display);
        compositor.display = nullptr;
    }
    if (compositor.owns_runtime_dir) {
        // With an error_code, remove_all doesn't throw on a file system error, and a directory
        // that can't be removed doesn't stop the teardown.
        std::error_code ignored;
        std::filesystem::remove_all(compositor.runtime_dir, ignored);
    }
    compositor = ScriptedCompositor();
}

// Sets the variables through env, so they reach the started command alone and the test's own
// environment stays as it is. The socket is a bare name, which a client looks up inside
// XDG_RUNTIME_DIR.
std::vector<std::string> under_scripted_compositor(const ScriptedCompositor& compositor,
                                                   const std::vector<std::string>& command) {
    std::vector<std::string> words = {"env", "WAYLAND_DISPLAY=" + compositor.socket,
                                      "XDG_RUNTIME_DIR=" + compositor.runtime_dir};
    words.insert(words.end(), command.begin(), command.end());
    return words;
}

// Returns true as soon as done holds and false when the time is up. With no done it serves for the
// whole time and returns false. It must be called again and again from the test, as no other
// thread answers the client.
bool serve_until(ScriptedCompositor& compositor, bool (*done)(const ScriptedCompositor&),
                 double timeout_seconds) {
    wl_event_loop* loop = wl_display_get_event_loop(compositor.display);
    const Clock::time_point start = Clock::now();
    for (;;) {
        // Flushed at the top of each round so that events queued by the last dispatch, or by a
        // send function before the call, leave even if this round returns.
        wl_display_flush_clients(compositor.display);
        // Tested before the clock, so a timeout of zero still checks the condition once, though it
        // handles no requests.
        if (done != nullptr && done(compositor)) {
            return true;
        }
        if (std::chrono::duration<double>(Clock::now() - start).count() >= timeout_seconds) {
            return false;
        }
        // Waits at most 10 ms for something to happen, so done and the clock are looked at often
        // even when clients are silent. The call can overrun its timeout by about that much.
        wl_event_loop_dispatch(loop, 10);
    }
}

void serve_for(ScriptedCompositor& compositor, double seconds) {
    serve_until(compositor, nullptr, seconds);
}

bool tool_still_runs(const StartedTool& tool) {
    siginfo_t info = {};
    return tool.pid > 0 &&
           waitid(P_PID, static_cast<id_t>(tool.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
}

// Serves in slices of 20 ms between looks at the child. Simply waiting for the child could hang
// both sides, as it may itself be waiting for an answer from this compositor. At the deadline the
// loop ends even if the tool still runs.
ToolRun serve_until_tool_ends(ScriptedCompositor& compositor, StartedTool& tool, double seconds) {
    const Clock::time_point start = Clock::now();
    while (tool_still_runs(tool) &&
           std::chrono::duration<double>(Clock::now() - start).count() < seconds) {
        serve_for(compositor, 0.02);
    }
    return wait_for_tool(tool, 0);
}

// Gives the earliest made match if several surfaces share the output, since records stand in order
// of creation. The pointer is good only until that surface is destroyed, so don't hold it across
// serve_until.
const ScriptedSurface* layer_surface_on(const ScriptedCompositor& compositor, int output) {
    for (const auto& record : compositor.surfaces) {
        if (record->layer_surface != nullptr && record->output == output && record->pictures > 0) {
            return record.get();
        }
    }
    return nullptr;
}

// Compares buffer pixels, not logical units: an output of 3840 x 2160 at scale 240 is configured
// as 1920 x 1080 but needs a 3840 x 2160 picture to count as covered. The signature fits
// serve_until's done.
bool covers_every_output(const ScriptedCompositor& compositor) {
    for (std::size_t index = 0; index < compositor.options.outputs.size(); ++index) {
        const ScriptedSurface* record = layer_surface_on(compositor, static_cast<int>(index));
        const ScriptedOutputSize size = compositor.options.outputs[index];
        if (record == nullptr || record->width != size.width || record->height != size.height) {
            return false;
        }
    }
    // With no outputs the loop checks nothing, so this says false instead of reporting a cover
    // that isn't there.
    return !compositor.options.outputs.empty();
}

// Reaches the client that has the focus, through each of its keyboards, and does nothing without a
// focus. The key code is passed on as given. The event leaves at the next flush in serve_until.
void send_key(ScriptedCompositor& compositor, std::uint32_t key, bool pressed) {
    if (compositor.keyboard_focus == nullptr) {
        return;
    }
    wl_client* client = wl_resource_get_client(compositor.keyboard_focus);
    for (wl_resource* keyboard : compositor.keyboards) {
        if (wl_resource_get_client(keyboard) == client) {
            wl_keyboard_send_key(
                keyboard, wl_display_next_serial(compositor.display), now_ms(), key,
                pressed ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
        }
    }
}

// The first motion over a surface enters it there; the next ones move over it.
void send_pointer_motion(ScriptedCompositor& compositor, int output, double x, double y) {
    wl_resource* surface = nullptr;
    wl_client* client = client_of_surface_on(compositor, output, surface);
    if (client == nullptr) {
        return;
    }
    // Compared before the focus is overwritten on the next line; afterwards the two would always
    // be equal and no enter would be sent.
    const bool entering = compositor.pointer_focus != surface;
    compositor.pointer_focus = surface;
    for (wl_resource* pointer : compositor.pointers) {
        if (wl_resource_get_client(pointer) != client) {
            continue;
        }
        if (entering) {
            wl_pointer_send_enter(pointer, wl_display_next_serial(compositor.display), surface,
                                  wl_fixed_from_double(x), wl_fixed_from_double(y));
        } else {
            wl_pointer_send_motion(pointer, now_ms(), wl_fixed_from_double(x),
                                   wl_fixed_from_double(y));
        }
        end_pointer_event(pointer);
    }
}

// Goes to the surface last reached by send_pointer_motion, so a motion has to come first; without
// one the call does nothing.
void send_pointer_axis(ScriptedCompositor& compositor, std::uint32_t axis, double value) {
    if (compositor.pointer_focus == nullptr) {
        return;
    }
    wl_client* client = wl_resource_get_client(compositor.pointer_focus);
    for (wl_resource* pointer : compositor.pointers) {
        if (wl_resource_get_client(pointer) == client) {
            wl_pointer_send_axis(pointer, now_ms(), axis, wl_fixed_from_double(value));
            end_pointer_event(pointer);
        }
    }
}

// Finds its surface by output at each call and neither needs nor changes the pointer focus. Touch
// point id 0 is used each time, and the frame closes the group of touch events.
void send_touch_down(ScriptedCompositor& compositor, int output, double x, double y) {
    wl_resource* surface = nullptr;
    wl_client* client = client_of_surface_on(compositor, output, surface);
    if (client == nullptr) {
        return;
    }
    for (wl_resource* touch : compositor.touches) {
        if (wl_resource_get_client(touch) == client) {
            wl_touch_send_down(touch, wl_display_next_serial(compositor.display), now_ms(), surface,
                               0, wl_fixed_from_double(x), wl_fixed_from_double(y));
            wl_touch_send_frame(touch);
        }
    }
}

void set_seat_capabilities(ScriptedCompositor& compositor, std::uint32_t capabilities) {
    // Stored as well as sent, so that a seat bound later is told the same as those already bound.
    compositor.options.seat_capabilities = capabilities;
    for (wl_resource* seat : compositor.seats) {
        wl_seat_send_capabilities(seat, capabilities);
    }
}

// The size must be in the options before the global exists, as bind_output reads it by index.
// Given two outputs without listed scales, adding one at 180 makes the scales 120, 120, 180 and
// the new index 2, named SCRIPTED-3.
void add_scripted_output(ScriptedCompositor& compositor, ScriptedOutputSize size, int scale) {
    compositor.options.outputs.push_back(size);
    compositor.options.output_scales.resize(compositor.options.outputs.size(), 120);
    compositor.options.output_scales.back() = scale;
    make_output_global(compositor, static_cast<int>(compositor.options.outputs.size()) - 1);
}

// Announces an output and withdraws it in the same call, before any request can be handled, so
// bind_output doesn't run for it. That is why the index can be -1, which matches no entry in the
// options.
void flash_scripted_output(ScriptedCompositor& compositor) {
    wl_global_destroy(make_output_global(compositor, -1));
}

void set_scripted_output_scale(ScriptedCompositor& compositor, int output, int scale) {
    auto& scales = compositor.options.output_scales;
    // Grows the list when needed but never shortens it: setting output 1 to 240 on an empty list
    // gives 120, 240.
    scales.resize(std::max(scales.size(), static_cast<std::size_t>(output) + 1), 120);
    scales[output] = scale;
    for (wl_resource* resource : compositor.outputs) {
        if (output_index(resource) == output) {
            send_output_scale(resource, scale);
            // The client applies the new scale only when done follows it, as in bind_output.
            if (wl_resource_get_version(resource) >= WL_OUTPUT_DONE_SINCE_VERSION) {
                wl_output_send_done(resource);
            }
        }
    }
    for (const auto& record : compositor.surfaces) {
        // Surfaces still waiting for their first configure are skipped; they get the new scale in
        // surface_commit. The others are sent the new fractional scale and logical size, though
        // their pixel size is unchanged.
        if (record->layer_surface != nullptr && record->configured && record->output == output) {
            send_layer_configure(compositor, *record);
        }
    }
}

// Only tells the clients. The records keep their layer surfaces until the clients destroy them, so
// a test can watch whether they do.
void close_layer_surfaces(ScriptedCompositor& compositor) {
    for (const auto& record : compositor.surfaces) {
        if (record->layer_surface != nullptr) {
            zwlr_layer_surface_v1_send_closed(record->layer_surface);
        }
    }
}
