// The compositor's globals, bound in one registry listener, and the seat's input.
#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "fractional-scale-v1-client-protocol.h"
#include "saver/wayland/layer_shell.h"
#include "saver/wayland/wayland_host.h"
#include "viewporter-client-protocol.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace {

// Only a running host is changed, so an ending that was recorded earlier keeps its reason when
// more input arrives in the same round.
void end_by_input(WaylandHost& host) {
    if (host.ending == WaylandEnding::Running) {
        host.ending = WaylandEnding::Input;
    }
}

// The keyboard. In the window, as in the program's: a key that gives a character ends it, and
// others (arrows, function keys, modifiers) do nothing. On the cover every key ends it.
void on_keymap(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd,
               std::uint32_t size) {
    auto& host = *static_cast<WaylandHost*>(data);
    // The descriptor belongs to the client once the event arrives, so it is closed on this path
    // too; each new keymap would otherwise leak one.
    if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
        close(fd);
        return;
    }
    // A mapping outlives its descriptor, so the descriptor can be closed before the result is even
    // looked at.
    void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (text == MAP_FAILED) {
        return;
    }
    xkb_keymap* keymap =
        xkb_keymap_new_from_string(host.keys_context, static_cast<const char*>(text),
                                   XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    munmap(text, size);
    // A keymap that does not compile leaves the previous one and its state in use.
    if (keymap == nullptr) {
        return;
    }
    // The old pair is let go of only now that a new keymap exists. At the first keymap both are
    // null, which xkbcommon's unref functions accept. The new state starts with no modifiers held,
    // until the next modifiers event.
    xkb_state_unref(host.keys_state);
    xkb_keymap_unref(host.keymap);
    host.keymap = keymap;
    host.keys_state = xkb_state_new(keymap);
}

// Empty handlers here and below still fill their slots: libwayland aborts the process when an
// event arrives whose slot is null.
void on_keyboard_enter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
void on_keyboard_leave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}

void on_key(void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key,
            std::uint32_t state) {
    auto& host = *static_cast<WaylandHost*>(data);
    // Releases do not count: the Enter that started the saver from a terminal may be let go only
    // when its window already has the keyboard, and would end it at once.
    if (state != WL_KEYBOARD_KEY_STATE_PRESSED) {
        return;
    }
    if (host.mode == WaylandMode::Cover) {
        end_by_input(host);
        return;
    }
    // xkbcommon numbers keys as X does: the evdev code plus 8.
    if (host.keys_state != nullptr && xkb_state_key_get_utf32(host.keys_state, key + 8) != 0) {
        // Space, for example, is evdev code 57, so 65 for xkbcommon, and gives character 32: it
        // ends the window. Left Shift, 42 and so 50, gives 0 and does not. Until a keymap has
        // come, no key ends the window.
        end_by_input(host);
    }
}

void on_modifiers(void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed,
                  std::uint32_t latched, std::uint32_t locked, std::uint32_t group) {
    auto& host = *static_cast<WaylandHost*>(data);
    if (host.keys_state != nullptr) {
        // Keeps the state in step with the modifiers, so that on_key looks up the character at the
        // right level. Wayland sends one effective layout; it goes in as the locked one, with the
        // depressed and latched layouts 0.
        xkb_state_update_mask(host.keys_state, depressed, latched, locked, 0, 0, group);
    }
}

void on_repeat_info(void*, wl_keyboard*, std::int32_t, std::int32_t) {}

const wl_keyboard_listener keyboard_listener = {on_keymap, on_keyboard_enter, on_keyboard_leave,
                                                on_key,    on_modifiers,      on_repeat_info};

// The pointer, asked for on the cover only: hidden over it, and any button or motion ends it.
void on_pointer_enter(void* data, wl_pointer* pointer, std::uint32_t serial, wl_surface*,
                      wl_fixed_t x, wl_fixed_t y) {
    auto& host = *static_cast<WaylandHost*>(data);
    // A null surface hides the cursor. The request needs the serial of this enter event, and the
    // cursor image is undefined after each enter, so it is made every time.
    wl_pointer_set_cursor(pointer, serial, nullptr, 0, 0);
    // The cover may appear under a pointer at rest, which brings an enter event though nobody
    // moved. Its position is kept as the mark that motion is measured against.
    host.pointer_x = x;
    host.pointer_y = y;
}

void on_pointer_leave(void*, wl_pointer*, std::uint32_t, wl_surface*) {}

void on_pointer_motion(void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
    auto& host = *static_cast<WaylandHost*>(data);
    // A motion event that repeats the enter position is not a movement. Coordinates are in 1/256
    // of a unit, so the slightest real one counts; the mark needs no update, since the first
    // difference already ends the run.
    if (x != host.pointer_x || y != host.pointer_y) {
        end_by_input(host);
    }
}

void on_pointer_button(void* data, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t,
                       std::uint32_t state) {
    // As with keys, only the press counts, so letting go of a button that was held when the cover
    // came up does not end it.
    if (state == WL_POINTER_BUTTON_STATE_PRESSED) {
        end_by_input(*static_cast<WaylandHost*>(data));
    }
}

void on_pointer_axis(void* data, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {
    end_by_input(*static_cast<WaylandHost*>(data));
}

void on_pointer_frame(void*, wl_pointer*) {}
void on_axis_source(void*, wl_pointer*, std::uint32_t) {}
void on_axis_stop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
void on_axis_discrete(void*, wl_pointer*, std::uint32_t, std::int32_t) {}
void on_axis_value120(void*, wl_pointer*, std::uint32_t, std::int32_t) {}

// Every event of the pointer, though the seat is bound at version 5 at most.
const wl_pointer_listener pointer_listener = {
    on_pointer_enter, on_pointer_leave, on_pointer_motion, on_pointer_button, on_pointer_axis,
    on_pointer_frame, on_axis_source,   on_axis_stop,      on_axis_discrete,  on_axis_value120,
};

void on_touch_down(void* data, wl_touch*, std::uint32_t, std::uint32_t, wl_surface*, std::int32_t,
                   wl_fixed_t, wl_fixed_t) {
    // The first contact is enough, so the other touch events have nothing left to do.
    end_by_input(*static_cast<WaylandHost*>(data));
}
void on_touch_up(void*, wl_touch*, std::uint32_t, std::uint32_t, std::int32_t) {}
void on_touch_motion(void*, wl_touch*, std::uint32_t, std::int32_t, wl_fixed_t, wl_fixed_t) {}
void on_touch_frame(void*, wl_touch*) {}
void on_touch_cancel(void*, wl_touch*) {}
void on_touch_shape(void*, wl_touch*, std::int32_t, wl_fixed_t, wl_fixed_t) {}
void on_touch_orientation(void*, wl_touch*, std::int32_t, wl_fixed_t) {}

const wl_touch_listener touch_listener = {on_touch_down,       on_touch_up,     on_touch_motion,
                                          on_touch_frame,      on_touch_cancel, on_touch_shape,
                                          on_touch_orientation};

// A device that the seat no longer has is let go of with a release request where the seat's
// version has one (3 and later); before that, only forgotten, as a request that the version
// lacks is a protocol error.
template <typename Device>
void let_go(Device*& device, void (*release)(Device*), void (*destroy)(Device*)) {
    // Null means that the device was never asked for or is already gone. The pointer comes by
    // reference because on_seat_capabilities takes null as "not held" and asks for the device
    // again when the seat regains it. The proxy's version is the one it inherited from the seat.
    if (device != nullptr) {
        destroy_and_forget(device, wl_proxy_get_version(reinterpret_cast<wl_proxy*>(device)) >= 3
                                       ? release
                                       : destroy);
    }
}

// The wallpaper takes no input at all; the window only keys; the cover everything.
void on_seat_capabilities(void* data, wl_seat* seat, std::uint32_t capabilities) {
    auto& host = *static_cast<WaylandHost*>(data);
    if (host.mode == WaylandMode::Wallpaper) {
        return;
    }
    // Each event carries the full set of capabilities, not a change, and comes again when devices
    // are plugged in or out. So both directions are handled, and the null test keeps a second
    // event from asking for a second keyboard.
    const bool keys = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
    if (keys && host.keyboard == nullptr) {
        host.keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(host.keyboard, &keyboard_listener, &host);
    } else if (!keys) {
        let_go(host.keyboard, wl_keyboard_release, wl_keyboard_destroy);
    }
    if (host.mode != WaylandMode::Cover) {
        return;
    }
    const bool pointer = (capabilities & WL_SEAT_CAPABILITY_POINTER) != 0;
    if (pointer && host.pointer == nullptr) {
        host.pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(host.pointer, &pointer_listener, &host);
    } else if (!pointer) {
        let_go(host.pointer, wl_pointer_release, wl_pointer_destroy);
    }
    const bool touch = (capabilities & WL_SEAT_CAPABILITY_TOUCH) != 0;
    if (touch && host.touch == nullptr) {
        host.touch = wl_seat_get_touch(seat);
        wl_touch_add_listener(host.touch, &touch_listener, &host);
    } else if (!touch) {
        let_go(host.touch, wl_touch_release, wl_touch_destroy);
    }
}

void on_seat_name(void*, wl_seat*, const char*) {}

const wl_seat_listener seat_listener = {on_seat_capabilities, on_seat_name};

// A compositor takes a client that leaves its pings unanswered for hung, so the serial goes
// straight back.
void on_ping(void*, xdg_wm_base* shell, std::uint32_t serial) {
    xdg_wm_base_pong(shell, serial);
}

const xdg_wm_base_listener shell_listener = {on_ping};

// Binding a version above the offered one is a protocol error, hence the smaller of the two: a
// seat offered at 9 with 5 wanted is bound at 5, one offered at 3 is bound at 3. The cast is
// unchecked, so Proxy and interface must name the same type.
template <typename Proxy>
Proxy* bind(wl_registry* registry, std::uint32_t name, const wl_interface* interface,
            std::uint32_t offered, std::uint32_t wanted) {
    return static_cast<Proxy*>(
        wl_registry_bind(registry, name, interface, std::min(offered, wanted)));
}

// An output's state comes in pieces that its `done` completes (version 2 on; before it, each
// piece stands alone).
void on_output_geometry(void* data, wl_output*, std::int32_t, std::int32_t, std::int32_t,
                        std::int32_t, std::int32_t, const char*, const char*,
                        std::int32_t transform) {
    auto& output = *static_cast<WaylandOutput*>(data);
    // True for the quarter turns, flipped or not. The mode's size is given before the turn, so a
    // 1920x1080 mode with this set shows as 1080 across and 1920 down.
    output.turned = transform == WL_OUTPUT_TRANSFORM_90 || transform == WL_OUTPUT_TRANSFORM_270 ||
                    transform == WL_OUTPUT_TRANSFORM_FLIPPED_90 ||
                    transform == WL_OUTPUT_TRANSFORM_FLIPPED_270;
}

void on_output_mode(void* data, wl_output*, std::uint32_t flags, std::int32_t width,
                    std::int32_t height, std::int32_t) {
    auto& output = *static_cast<WaylandOutput*>(data);
    // An output may list modes that it is not using; only the current one is kept, and a size
    // without area leaves the last good one in place.
    if ((flags & WL_OUTPUT_MODE_CURRENT) != 0 && width > 0 && height > 0) {
        output.mode_width = width;
        output.mode_height = height;
    }
}

void on_output_done(void* data, wl_output*) {
    auto& output = *static_cast<WaylandOutput*>(data);
    // The scale waits in pending_scale until the output's state is complete, and the surfaces hear
    // of it only if it really changed: a done that follows a new mode alone passes without effect.
    if (output.pending_scale != output.scale) {
        output.scale = output.pending_scale;
        output_scale_changed(*output.host, output.output);
    }
}

void on_output_scale(void* data, wl_output* proxy, std::int32_t scale) {
    auto& output = *static_cast<WaylandOutput*>(data);
    // Scales below 1 are raised to 1, so the stored scale is never zero or negative.
    output.pending_scale = std::max(scale, 1);
    if (output.version < WL_OUTPUT_DONE_SINCE_VERSION) {
        on_output_done(data, proxy);
    }
}

void on_output_name(void*, wl_output*, const char*) {}
void on_output_description(void*, wl_output*, const char*) {}

const wl_output_listener output_listener = {on_output_geometry, on_output_mode,
                                            on_output_done,     on_output_scale,
                                            on_output_name,     on_output_description};

// Runs for each global at start and again for those that appear later. An interface that the mode
// has no use for is not bound and its pointer is left alone, which is why bind_wayland_globals
// asks for each one by mode.
void on_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
               std::uint32_t version) {
    auto& host = *static_cast<WaylandHost*>(data);
    const auto is = [interface](const wl_interface& wanted) {
        return std::strcmp(interface, wanted.name) == 0;
    };
    if (is(wl_compositor_interface)) {
        host.compositor = bind<wl_compositor>(registry, name, &wl_compositor_interface, version, 4);
    } else if (is(xdg_wm_base_interface) &&
               (host.mode == WaylandMode::Window || host.cover_on_idle)) {
        // --idle binds xdg-shell besides the layer shell, as either of them is enough for it to
        // cover the outputs.
        host.shell = bind<xdg_wm_base>(registry, name, &xdg_wm_base_interface, version, 1);
        xdg_wm_base_add_listener(host.shell, &shell_listener, &host);
    } else if (is(zxdg_decoration_manager_v1_interface) && host.mode == WaylandMode::Window) {
        host.decoration_manager = bind<zxdg_decoration_manager_v1>(
            registry, name, &zxdg_decoration_manager_v1_interface, version, 1);
    } else if (is(zwlr_layer_shell_v1_interface) && host.mode != WaylandMode::Window) {
        host.layer_shell =
            bind<zwlr_layer_shell_v1>(registry, name, &zwlr_layer_shell_v1_interface, version, 1);
    } else if (is(wp_viewporter_interface)) {
        host.viewporter = bind<wp_viewporter>(registry, name, &wp_viewporter_interface, version, 1);
    } else if (is(wp_fractional_scale_manager_v1_interface)) {
        host.fractional_scales = bind<wp_fractional_scale_manager_v1>(
            registry, name, &wp_fractional_scale_manager_v1_interface, version, 1);
    } else if (is(wl_seat_interface) && host.seat == nullptr) {
        // The first seat announced is the one listened to; the null test passes over the others.
        host.seat = bind<wl_seat>(registry, name, &wl_seat_interface, version, 5);
        wl_seat_add_listener(host.seat, &seat_listener, &host);
    } else if (is(wl_output_interface)) {
        // Only queued, because globals come in no fixed order: an output may be announced before
        // the layer shell that its surface needs. bind_announced_outputs takes up the queue later.
        host.announced_outputs.emplace_back(name, version);
    }
}

void on_global_remove(void* data, wl_registry*, std::uint32_t name) {
    auto& host = *static_cast<WaylandHost*>(data);
    auto& announced = host.announced_outputs;
    // An output can vanish while it still waits in the queue; binding its name after that would be
    // a protocol error.
    announced.erase(std::remove_if(announced.begin(), announced.end(),
                                   [name](const auto& output) { return output.first == name; }),
                    announced.end());
    // The event carries just a number, so this is called for globals of other kinds as well, not
    // only for outputs.
    remove_output_surface(host, name);
}

const wl_registry_listener registry_listener = {on_global, on_global_remove};

}  // namespace

// On false the objects made so far stay in the host, and releasing them is left to the caller. The
// keyboard context comes first because on_keymap compiles with it.
bool bind_wayland_globals(WaylandHost& host, std::string& error) {
    host.keys_context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    host.registry = wl_display_get_registry(host.display);
    wl_registry_add_listener(host.registry, &registry_listener, &host);
    // The reply to the roundtrip follows the registry's first burst of globals, so after it a null
    // pointer means "not offered". Events of the objects bound during it, such as the seat's
    // capabilities, come only with later dispatches.
    if (wl_display_roundtrip(host.display) < 0) {
        error = "lost the connection to the Wayland compositor";
        return false;
    }
    bind_announced_outputs(host);
    if (host.compositor == nullptr) {
        error = "the Wayland compositor offers no wl_compositor";
        return false;
    }
    if (host.mode == WaylandMode::Window && host.shell == nullptr) {
        error = "the Wayland compositor has no xdg-shell, which a window needs";
        return false;
    }
    // Has to accept either shell, so it stands apart from the next check, which demands the layer
    // shell and therefore leaves --idle out.
    if (host.cover_on_idle && host.layer_shell == nullptr && host.shell == nullptr) {
        error =
            "the Wayland compositor has neither a layer shell (zwlr_layer_shell_v1) nor "
            "xdg-shell, one of which --idle needs to cover the outputs";
        return false;
    }
    if (host.mode != WaylandMode::Window && host.layer_shell == nullptr && !host.cover_on_idle) {
        error = std::string(
                    "the Wayland compositor has no layer shell (zwlr_layer_shell_v1), "
                    "which --") +
                (host.mode == WaylandMode::Cover ? "cover" : "wallpaper") +
                " needs; try --fullscreen";
        return false;
    }
    return true;
}

// Serves the start as well as outputs plugged in later. Without an EGL context an output is only
// bound; once there is one, a new output also gets its surface here, so that it does not stay bare
// while the others are covered.
void bind_announced_outputs(WaylandHost& host) {
    for (const auto& [name, version] : host.announced_outputs) {
        auto output = std::make_unique<WaylandOutput>();
        output->host = &host;
        output->name = name;
        // Version 2 tells the scale; 3 lets the saver release it.
        output->version = std::min<std::uint32_t>(version, 3);
        // The 3 here and the 3 in output->version must change together, or the stored version no
        // longer tells what was bound.
        output->output = bind<wl_output>(host.registry, name, &wl_output_interface, version, 3);
        // The listener keeps a raw pointer to the WaylandOutput. That holds because the object is
        // on the heap: moving the unique_ptr into the vector, or the vector growing, does not move
        // it.
        wl_output_add_listener(output->output, &output_listener, output.get());
        // Copied out first, as output is null after the move on the next line.
        wl_output* proxy = output->output;
        host.outputs.push_back(std::move(output));
        // Without --idle the outputs are covered for the whole run; with it, only while the cover
        // is up, so an output plugged in during the wait gets no surface yet.
        const bool covering = !host.cover_on_idle || host.cover_shown;
        if (host.mode != WaylandMode::Window && host.egl_context != EGL_NO_CONTEXT && covering &&
            (host.layer_shell != nullptr || host.cover_on_idle)) {
            add_output_surface(host, proxy, name);
        }
    }
    // Emptied so that the next call binds only what has been announced since; a name left in would
    // be bound twice.
    host.announced_outputs.clear();
}

// The result is owned by host.outputs and lasts only as long as its entry there. Null means that
// the host does not know the output, so callers have to check.
WaylandOutput* find_output(WaylandHost& host, wl_output* output) {
    for (const auto& known : host.outputs) {
        if (known->output == output) {
            return known.get();
        }
    }
    return nullptr;
}
