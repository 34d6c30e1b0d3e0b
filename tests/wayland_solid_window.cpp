// A window of the tests' own on a Wayland compositor: an xdg-shell toplevel filled with one
// colour through wl_shm, at the size the compositor gives it. Tests put it under or over the
// saver's surfaces and look for its colour in screenshots.
//
// Usage: tamsel-test-window [--colour RRGGBB] [--fullscreen] [--output NAME] [--app-id ID]
//                           [--title TITLE] [--panel HEIGHT]
// --output NAME asks for full screen on that output. --panel HEIGHT makes it a panel instead: a
// layer surface of the layer shell's top layer along the top of the first output, HEIGHT pixels
// high, that keeps that much of the output for itself (its exclusive zone), as a desktop's bar
// does. On its standard output, a line for each
// event that tests wait for: "shown WIDTH HEIGHT" each time a picture of a new size is on its
// surface, "key NAME" for each key pressed while it has the keyboard (the keysym's name, as
// "a" or "Left"), "enter", "motion" and "button CODE" (a Linux event code) for the pointer over it.
// It runs until the compositor closes it (status 0), a signal ends it, or the compositor goes
// (status 1).
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "xdg-shell-client-protocol.h"

// wayland-scanner names an argument of the layer shell `namespace`, a word of C++'s own.
#define namespace layer_namespace
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace

namespace {

// A listener's data pointer is the address of one of these, so the name event lands beside the
// output it belongs to. The name stays empty until that event has been dispatched.
struct NamedOutput {
    wl_output* output = nullptr;
    std::string name;
};

// All that the listeners share. Most of them get its address as their data pointer, so it must
// stay in place while events are dispatched; main keeps it on its stack until the end.
struct SolidWindow {
    uint32_t colour = 0xff808080;  // XRGB
    bool fullscreen = false;
    std::string output_name;
    std::string app_id = "tamsel-test-window";
    std::string title = "Tamsel test window";

    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* shell = nullptr;
    zwlr_layer_shell_v1* layer_shell = nullptr;
    int panel_height = 0;  // 0: a window
    wl_seat* seat = nullptr;
    wl_keyboard* keyboard = nullptr;
    wl_pointer* pointer = nullptr;
    // Made with the window, since on_keymap compiles in this context whatever keymap the
    // compositor sends.
    xkb_context* keys = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_keymap* keymap = nullptr;
    xkb_state* key_state = nullptr;
    // A fixed array, because the output listeners hold pointers to its elements: a container that
    // moved them as it grew would leave those pointers dangling. Outputs past the sixteenth are
    // passed over.
    NamedOutput outputs[16];
    int output_count = 0;

    wl_surface* surface = nullptr;
    xdg_surface* shell_surface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    zwlr_layer_surface_v1* panel = nullptr;
    // The buffer last attached, kept with its size so that a configure at the same size needs no
    // new memory.
    wl_buffer* buffer = nullptr;
    int buffer_width = 0;
    int buffer_height = 0;
    int asked_width = 0;  // from the last toplevel configure; 0: the window's choice
    int asked_height = 0;
    // Set by the close events and read by main's loop after each dispatch, so the listeners
    // themselves tear nothing down.
    bool closed = false;
};

void on_output_geometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*,
                        const char*, int32_t) {}
void on_output_mode(void*, wl_output*, uint32_t, int32_t, int32_t, int32_t) {}
void on_output_done(void*, wl_output*) {}
void on_output_scale(void*, wl_output*, int32_t) {}
// The data here is the output's own record, not the window. The string is copied, as libwayland
// keeps it only for the length of the call.
void on_output_name(void* data, wl_output*, const char* name) {
    static_cast<NamedOutput*>(data)->name = name;
}
void on_output_description(void*, wl_output*, const char*) {}
// The entries stand in the protocol's order of events. Even those of no interest need a function,
// since libwayland aborts on an event whose entry is null.
const wl_output_listener output_listener = {on_output_geometry, on_output_mode,
                                            on_output_done,     on_output_scale,
                                            on_output_name,     on_output_description};

// The flush matters: into a pipe or a file, standard output is buffered in blocks, and a waiting
// test would not see the line until much later.
void report(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// Replaces the keymap and its state together. The file descriptor belongs to this client from here
// on and has to be closed on every path.
void on_keymap(void* data, wl_keyboard*, uint32_t format, int32_t file, uint32_t size) {
    SolidWindow& window = *static_cast<SolidWindow*>(data);
    // A format other than XKB's text is treated like a mapping that failed: the descriptor is
    // closed and the earlier keymap stays in use.
    void* text = format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1
                     ? mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file, 0)
                     : MAP_FAILED;
    // The mapping outlives its descriptor, so closing here serves the failing path and the good
    // one alike.
    close(file);
    if (text == MAP_FAILED) {
        return;
    }
    // Both calls accept null, so the first keymap needs no case of its own.
    xkb_state_unref(window.key_state);
    xkb_keymap_unref(window.keymap);
    window.keymap =
        xkb_keymap_new_from_string(window.keys, static_cast<const char*>(text),
                                   XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    munmap(text, size);
    // A keymap that does not compile leaves the state null, which on_key and on_modifiers check
    // before they use it.
    window.key_state = window.keymap != nullptr ? xkb_state_new(window.keymap) : nullptr;
}
void on_keyboard_enter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {}
void on_keyboard_leave(void*, wl_keyboard*, uint32_t, wl_surface*) {}
// Reports presses only, named through the state that on_modifiers keeps up to date; without a
// keymap there is no name to give and nothing is printed.
void on_key(void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
    const SolidWindow& window = *static_cast<SolidWindow*>(data);
    if (state != WL_KEYBOARD_KEY_STATE_PRESSED || window.key_state == nullptr) {
        return;
    }
    // XKB's key codes are the Linux ones plus 8.
    char name[64] = "";
    // On a US layout the A key arrives as 30, is looked up as 38 and prints "key a", or "key A"
    // while Shift is down.
    xkb_keysym_get_name(xkb_state_key_get_one_sym(window.key_state, key + 8), name, sizeof name);
    report((std::string("key ") + name).c_str());
}
void on_modifiers(void* data, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched,
                  uint32_t locked, uint32_t group) {
    // The compositor sends the finished modifier masks, so the state takes them whole instead of
    // being fed single keys. The group goes in as the locked layout, with the depressed and
    // latched layouts at 0.
    const SolidWindow& window = *static_cast<SolidWindow*>(data);
    if (window.key_state != nullptr) {
        xkb_state_update_mask(window.key_state, depressed, latched, locked, 0, 0, group);
    }
}
// At this seat version, repeating a held key is the client's own work. None is done here, so a key
// held down still gives one line.
void on_repeat_info(void*, wl_keyboard*, int32_t, int32_t) {}
const wl_keyboard_listener keyboard_listener = {on_keymap, on_keyboard_enter, on_keyboard_leave,
                                                on_key,    on_modifiers,      on_repeat_info};

// Entering carries a position but is no motion event, so a pointer that a new window appears under
// can give "enter" with no "motion" after it.
void on_pointer_enter(void*, wl_pointer*, uint32_t, wl_surface*, wl_fixed_t, wl_fixed_t) {
    report("enter");
}
void on_pointer_leave(void*, wl_pointer*, uint32_t, wl_surface*) {}
void on_motion(void*, wl_pointer*, uint32_t, wl_fixed_t, wl_fixed_t) {
    report("motion");
}
// Releases are dropped, so one click gives one line: the left button, BTN_LEFT, prints "button
// 272".
void on_button(void*, wl_pointer*, uint32_t, uint32_t, uint32_t button, uint32_t state) {
    if (state == WL_POINTER_BUTTON_STATE_PRESSED) {
        report(("button " + std::to_string(button)).c_str());
    }
}
void on_axis(void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {}
void on_frame(void*, wl_pointer*) {}
void on_axis_source(void*, wl_pointer*, uint32_t) {}
void on_axis_stop(void*, wl_pointer*, uint32_t, uint32_t) {}
void on_axis_discrete(void*, wl_pointer*, uint32_t, int32_t) {}
void on_axis_value120(void*, wl_pointer*, uint32_t, int32_t) {}
const wl_pointer_listener pointer_listener = {
    on_pointer_enter, on_pointer_leave, on_motion,    on_button,        on_axis,
    on_frame,         on_axis_source,   on_axis_stop, on_axis_discrete, on_axis_value120};

// Keyboards and pointers come and go (wtype adds one for each run): each that comes is taken
// anew, since the compositor sends nothing more to one taken before it went.
void on_seat_capabilities(void* data, wl_seat* seat, uint32_t capabilities) {
    SolidWindow& window = *static_cast<SolidWindow*>(data);
    const bool keyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
    const bool pointer = (capabilities & WL_SEAT_CAPABILITY_POINTER) != 0;
    // The event tells the whole set of devices each time, so it is compared with what is held. A
    // keyboard that is still there keeps its object; taking a second one would report each press
    // twice.
    if (!keyboard && window.keyboard != nullptr) {
        // This frees the object on the client's side only. The release request that would tell the
        // compositor exists from version 3, and the seat is bound at version 1.
        wl_keyboard_destroy(window.keyboard);
        window.keyboard = nullptr;
    } else if (keyboard && window.keyboard == nullptr) {
        window.keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(window.keyboard, &keyboard_listener, &window);
    }
    // Handled apart from the keyboard, since one event may take one device away and bring the
    // other.
    if (!pointer && window.pointer != nullptr) {
        wl_pointer_destroy(window.pointer);
        window.pointer = nullptr;
    } else if (pointer && window.pointer == nullptr) {
        window.pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(window.pointer, &pointer_listener, &window);
    }
}
void on_seat_name(void*, wl_seat*, const char*) {}
const wl_seat_listener seat_listener = {on_seat_capabilities, on_seat_name};

// The same serial must go back, or the compositor may take the window for one that hangs.
void on_ping(void*, xdg_wm_base* shell, uint32_t serial) {
    xdg_wm_base_pong(shell, serial);
}
const xdg_wm_base_listener shell_listener = {on_ping};

// Runs for each global during main's first roundtrip, and again for any that appears later. It
// binds what the window uses; the rest is passed over, and main checks afterwards for what it
// cannot do without.
void on_global(void* data, wl_registry* registry, uint32_t name, const char* interface,
               uint32_t version) {
    SolidWindow& window = *static_cast<SolidWindow*>(data);
    if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
        window.compositor = static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface, 1));
    } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
        window.shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
        window.shell =
            static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
        // Pings need no window, hence the null data.
        xdg_wm_base_add_listener(window.shell, &shell_listener, nullptr);
    } else if (std::strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0) {
        window.layer_shell = static_cast<zwlr_layer_shell_v1*>(
            wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, 1));
    } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && window.seat == nullptr) {
        // Version 1: the events above and no later ones, whatever the compositor offers.
        window.seat =
            static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        wl_seat_add_listener(window.seat, &seat_listener, &window);
    } else if (std::strcmp(interface, wl_output_interface.name) == 0 && version >= 4 &&
               window.output_count < 16) {
        // Version 4 names the output as the compositor's configuration does.
        NamedOutput& output = window.outputs[window.output_count++];
        output.output =
            static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 4));
        // The listener gets the slot in the array, not the window, which is why on_output_name
        // casts to NamedOutput.
        wl_output_add_listener(output.output, &output_listener, &output);
    }
}
void on_global_remove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener registry_listener = {on_global, on_global_remove};

// A buffer of one colour, its memory in an anonymous file as wl_shm takes it.
wl_buffer* solid_buffer(wl_shm* shm, int width, int height, uint32_t colour) {
    // Four bytes a pixel and no padding: 320 x 240 makes a stride of 1280 bytes and a file of
    // 307200, which the loop below fills as 76800 pixels.
    const int stride = width * 4;
    const size_t size = static_cast<size_t>(stride) * static_cast<size_t>(height);
    const int file = memfd_create("tamsel-test-window", MFD_CLOEXEC);
    // A new memfd is empty. It must have its full length before it is written through the mapping,
    // since touching pages past a file's end raises SIGBUS.
    if (file < 0 || ftruncate(file, static_cast<off_t>(size)) != 0) {
        if (file >= 0) {
            close(file);
        }
        return nullptr;
    }
    // Shared, so that the pixels reach the file that the compositor maps; a private mapping would
    // keep them in this process. A size of 0 fails here too, as mmap refuses an empty length.
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
    if (memory == MAP_FAILED) {
        close(file);
        return nullptr;
    }
    uint32_t* pixels = static_cast<uint32_t*>(memory);
    for (size_t index = 0; index < size / 4; ++index) {
        pixels[index] = colour;
    }
    // The pixels live in the file, so the mapping can go once they are written.
    munmap(memory, size);
    wl_shm_pool* pool = wl_shm_create_pool(shm, file, static_cast<int32_t>(size));
    wl_buffer* buffer =
        wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    // The buffer keeps the pool's memory alive on the compositor's side, and libwayland sends a
    // duplicate of the descriptor, so neither the pool nor the file is needed any longer here.
    wl_shm_pool_destroy(pool);
    close(file);
    return buffer;
}

// Only notes the size. The xdg_surface configure that follows closes the sequence, and
// on_surface_configure then draws.
void on_toplevel_configure(void* data, xdg_toplevel*, int32_t width, int32_t height, wl_array*) {
    SolidWindow& window = *static_cast<SolidWindow*>(data);
    window.asked_width = width;
    window.asked_height = height;
}
void on_toplevel_close(void* data, xdg_toplevel*) {
    static_cast<SolidWindow*>(data)->closed = true;
}
void on_toplevel_bounds(void*, xdg_toplevel*, int32_t, int32_t) {}
void on_toplevel_capabilities(void*, xdg_toplevel*, wl_array*) {}
// The last two entries are for events of later versions than the 1 at which the shell is bound.
const xdg_toplevel_listener toplevel_listener = {on_toplevel_configure, on_toplevel_close,
                                                 on_toplevel_bounds, on_toplevel_capabilities};

// Shows the picture at the size given, drawn anew if the size is new.
void show_picture(SolidWindow& window, int width, int height) {
    if (window.buffer == nullptr || width != window.buffer_width ||
        height != window.buffer_height) {
        if (window.buffer != nullptr) {
            // The next picture gets a file of its own, so memory that the compositor may still be
            // reading is not written over.
            wl_buffer_destroy(window.buffer);
        }
        window.buffer = solid_buffer(window.shm, width, height, window.colour);
        if (window.buffer == nullptr) {
            std::fprintf(stderr, "tamsel-test-window: no memory for a %dx%d picture\n", width,
                         height);
            std::exit(1);
        }
        window.buffer_width = width;
        window.buffer_height = height;
        // Attach and damage only set pending state, and the commit applies both at once, so it has
        // to come last.
        wl_surface_attach(window.surface, window.buffer, 0, 0);
        wl_surface_damage(window.surface, 0, 0, width, height);
        wl_surface_commit(window.surface);
        report(("shown " + std::to_string(width) + " " + std::to_string(height)).c_str());
    } else {
        // The size is the same and the buffer stays attached, but a commit is still needed for the
        // configure just acknowledged to take effect.
        wl_surface_commit(window.surface);
    }
}

// The acknowledgement goes before the commit in show_picture, which is what ties the new picture
// to this configure.
void on_surface_configure(void* data, xdg_surface* shell_surface, uint32_t serial) {
    SolidWindow& window = *static_cast<SolidWindow*>(data);
    xdg_surface_ack_configure(shell_surface, serial);
    // A 0 leaves that side to the window, each side by itself: 0 x 0 becomes 320 x 240, and 0 x
    // 500 becomes 320 x 500.
    show_picture(window, window.asked_width > 0 ? window.asked_width : 320,
                 window.asked_height > 0 ? window.asked_height : 240);
}
const xdg_surface_listener surface_listener = {on_surface_configure};

// The size is taken as it comes, with no fallback. With --panel 30 on an output 1280 wide, a
// compositor that grants the request configures 1280 x 30, and "shown 1280 30" is printed.
void on_panel_configure(void* data, zwlr_layer_surface_v1* panel, uint32_t serial, uint32_t width,
                        uint32_t height) {
    SolidWindow& window = *static_cast<SolidWindow*>(data);
    zwlr_layer_surface_v1_ack_configure(panel, serial);
    show_picture(window, static_cast<int>(width), static_cast<int>(height));
}
void on_panel_closed(void* data, zwlr_layer_surface_v1*) {
    static_cast<SolidWindow*>(data)->closed = true;
}
const zwlr_layer_surface_v1_listener panel_listener = {on_panel_configure, on_panel_closed};

// False for an unknown option, for one whose value is missing and for a value out of range; main
// then prints the usage and ends with status 2.
bool read_options(int argc, char** argv, SolidWindow& window) {
    for (int index = 1; index < argc; ++index) {
        const std::string option = argv[index];
        // An option that needs a value but stands last matches no branch that asks for this, and
        // so falls through to the refusal at the end.
        const bool has_value = index + 1 < argc;
        if (option == "--colour" && has_value) {
            char* end = nullptr;
            const unsigned long rgb = std::strtoul(argv[++index], &end, 16);
            // The whole word has to be hexadecimal: "ff80zz" stops at the first z and is refused,
            // as is anything longer than 24 bits.
            if (*end != '\0' || rgb > 0xffffff) {
                return false;
            }
            // The top byte is the X of XRGB, which the format ignores: ff8000 is kept as
            // 0xffff8000.
            window.colour = 0xff000000u | static_cast<uint32_t>(rgb);
        } else if (option == "--fullscreen") {
            window.fullscreen = true;
        } else if (option == "--output" && has_value) {
            // Naming an output implies full screen, so --fullscreen need not be given as well.
            window.fullscreen = true;
            window.output_name = argv[++index];
        } else if (option == "--app-id" && has_value) {
            window.app_id = argv[++index];
        } else if (option == "--title" && has_value) {
            window.title = argv[++index];
        } else if (option == "--panel" && has_value) {
            window.panel_height = std::atoi(argv[++index]);
            // atoi gives 0 for a word that does not begin with a number, so this refuses such
            // words along with 0 and negative heights.
            if (window.panel_height <= 0) {
                return false;
            }
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    SolidWindow window;
    if (!read_options(argc, argv, window)) {
        std::fprintf(stderr,
                     "usage: tamsel-test-window [--colour RRGGBB] [--fullscreen] [--output NAME] "
                     "[--app-id ID] [--title TITLE] [--panel HEIGHT]\n");
        return 2;
    }
    // Null takes the display from the environment: WAYLAND_DISPLAY, or wayland-0 if that is not
    // set.
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "tamsel-test-window: no Wayland compositor to connect to\n");
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, &window);
    // The first roundtrip brings the globals, which on_global binds. Events of the objects bound
    // there can only come after it, so the next one is needed before any output name is compared.
    wl_display_roundtrip(display);
    wl_display_roundtrip(display);  // the outputs' names
    if (window.compositor == nullptr || window.shm == nullptr || window.shell == nullptr) {
        std::fprintf(stderr, "tamsel-test-window: the compositor offers no xdg-shell\n");
        return 1;
    }
    // Stays null when no output is named, which leaves the choice to the compositor.
    wl_output* fullscreen_output = nullptr;
    if (!window.output_name.empty()) {
        for (int index = 0; index < window.output_count; ++index) {
            if (window.outputs[index].name == window.output_name) {
                fullscreen_output = window.outputs[index].output;
            }
        }
        // An output offered below version 4 was never put in the list, so asking for it ends here
        // too.
        if (fullscreen_output == nullptr) {
            std::fprintf(stderr, "tamsel-test-window: no output named %s\n",
                         window.output_name.c_str());
            return 1;
        }
    }

    window.surface = wl_compositor_create_surface(window.compositor);
    if (window.panel_height > 0) {
        if (window.layer_shell == nullptr) {
            std::fprintf(stderr, "tamsel-test-window: the compositor offers no layer shell\n");
            return 1;
        }
        // The null output lets the compositor choose where the panel goes.
        window.panel = zwlr_layer_shell_v1_get_layer_surface(window.layer_shell, window.surface,
                                                             nullptr, ZWLR_LAYER_SHELL_V1_LAYER_TOP,
                                                             "tamsel-test-panel");
        zwlr_layer_surface_v1_add_listener(window.panel, &panel_listener, &window);
        // Anchoring to both the left and right edges is what permits the width of 0 below; without
        // both, the protocol makes that width an error.
        zwlr_layer_surface_v1_set_anchor(window.panel, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP |
                                                           ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT |
                                                           ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
        zwlr_layer_surface_v1_set_size(window.panel, 0, static_cast<uint32_t>(window.panel_height));
        // With a height of 30 on an output 480 high, 450 rows are left to ordinary windows.
        zwlr_layer_surface_v1_set_exclusive_zone(window.panel, window.panel_height);
        // A commit without a buffer asks for the first configure. Attaching a picture before that
        // configure is a protocol error, so drawing waits for on_panel_configure.
        wl_surface_commit(window.surface);
    } else {
        window.shell_surface = xdg_wm_base_get_xdg_surface(window.shell, window.surface);
        // The listeners are added before the commit below and before any dispatch, so the first
        // configure finds them in place.
        xdg_surface_add_listener(window.shell_surface, &surface_listener, &window);
        window.toplevel = xdg_surface_get_toplevel(window.shell_surface);
        xdg_toplevel_add_listener(window.toplevel, &toplevel_listener, &window);
        xdg_toplevel_set_title(window.toplevel, window.title.c_str());
        xdg_toplevel_set_app_id(window.toplevel, window.app_id.c_str());
        if (window.fullscreen) {
            // Asked before the first commit, so that the compositor can already give the
            // full-screen size in its first configure.
            xdg_toplevel_set_fullscreen(window.toplevel, fullscreen_output);
        }
        // As for the panel, this empty commit only starts the exchange; on_surface_configure draws
        // the first picture.
        wl_surface_commit(window.surface);
    }

    while (!window.closed) {
        // Sends what is queued, blocks until events come and runs their listeners. It is negative
        // once the connection is lost or the compositor has raised a protocol error.
        if (wl_display_dispatch(display) < 0) {
            std::fprintf(stderr, "tamsel-test-window: the compositor went away\n");
            return 1;
        }
    }
    // Process exit closes the connection and frees everything on the compositor's side.
    wl_display_disconnect(display);
    return 0;
}
