// A pointer of the tests' own on a wlroots compositor: moves it and presses its buttons through
// the virtual-pointer protocol, as a mouse would. The tests run it through
// tests/private_wayland_compositor, which keeps one plugged in while the compositor runs: a
// pointer device that came for each action would be missed by clients, which take a seat's
// pointer only once they hear it has one.
//
// Usage: tamsel-test-pointer [ACTION...]
//   move DX DY       relative motion, in pixels
//   press BUTTON     BUTTON: left, right, middle or a Linux input event code
//   release BUTTON
//   click BUTTON     press and release
//   scroll STEPS     vertical wheel steps, down if positive
// Without actions it reads them from its standard input, a line at a time, and answers each line
// with "done" once the compositor has taken its events (or "bad" for a bad one), until the input
// ends. Status 0 once the compositor has taken every event; 1 if it cannot be reached or lacks
// the protocol; 2 on a bad action.
#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace {

struct PointerClient {
    wl_seat* seat = nullptr;
    zwlr_virtual_pointer_manager_v1* manager = nullptr;
};

void on_global(void* data, wl_registry* registry, uint32_t name, const char* interface,
               uint32_t /*version*/) {
    PointerClient& client = *static_cast<PointerClient*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && client.seat == nullptr) {
        client.seat =
            static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
        client.manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    }
}

void on_global_remove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registry_listener = {on_global, on_global_remove};

bool parse_int(const char* text, int& value) {
    char* end = nullptr;
    const long parsed = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || parsed < -100000 || parsed > 100000) {
        return false;
    }
    value = static_cast<int>(parsed);
    return true;
}

bool parse_button(const char* text, uint32_t& code) {
    const struct {
        const char* name;
        uint32_t code;
    } names[] = {{"left", BTN_LEFT}, {"right", BTN_RIGHT}, {"middle", BTN_MIDDLE}};
    for (const auto& entry : names) {
        if (std::strcmp(text, entry.name) == 0) {
            code = entry.code;
            return true;
        }
    }
    int number = 0;
    if (!parse_int(text, number) || number <= 0) {
        return false;
    }
    code = static_cast<uint32_t>(number);
    return true;
}

// Milliseconds that grow by one an event: the compositor only orders them.
uint32_t next_time() {
    static uint32_t time = 1;
    return time++;
}

// Sends the actions that the words name; false with a message on a bad one.
bool send_actions(zwlr_virtual_pointer_v1* pointer, int count, char** words) {
    for (int index = 0; index < count; ++index) {
        const std::string action = words[index];
        const int left = count - index - 1;
        if (action == "move" && left >= 2) {
            int dx = 0;
            int dy = 0;
            if (!parse_int(words[index + 1], dx) || !parse_int(words[index + 2], dy)) {
                std::fprintf(stderr, "tamsel-test-pointer: bad motion '%s %s'\n", words[index + 1],
                             words[index + 2]);
                return false;
            }
            zwlr_virtual_pointer_v1_motion(pointer, next_time(), wl_fixed_from_int(dx),
                                           wl_fixed_from_int(dy));
            index += 2;
        } else if ((action == "press" || action == "release" || action == "click") && left >= 1) {
            uint32_t code = 0;
            if (!parse_button(words[index + 1], code)) {
                std::fprintf(stderr, "tamsel-test-pointer: bad button '%s'\n", words[index + 1]);
                return false;
            }
            if (action != "release") {
                zwlr_virtual_pointer_v1_button(pointer, next_time(), code,
                                               WL_POINTER_BUTTON_STATE_PRESSED);
            }
            if (action == "click") {
                zwlr_virtual_pointer_v1_frame(pointer);
            }
            if (action != "press") {
                zwlr_virtual_pointer_v1_button(pointer, next_time(), code,
                                               WL_POINTER_BUTTON_STATE_RELEASED);
            }
            index += 1;
        } else if (action == "scroll" && left >= 1) {
            int steps = 0;
            if (!parse_int(words[index + 1], steps)) {
                std::fprintf(stderr, "tamsel-test-pointer: bad scroll '%s'\n", words[index + 1]);
                return false;
            }
            // 15 is the distance that libinput gives one wheel step.
            zwlr_virtual_pointer_v1_axis_source(pointer, WL_POINTER_AXIS_SOURCE_WHEEL);
            zwlr_virtual_pointer_v1_axis_discrete(pointer, next_time(),
                                                  WL_POINTER_AXIS_VERTICAL_SCROLL,
                                                  wl_fixed_from_int(15 * steps), steps);
            index += 1;
        } else {
            std::fprintf(stderr, "tamsel-test-pointer: bad action '%s'\n", action.c_str());
            return false;
        }
        zwlr_virtual_pointer_v1_frame(pointer);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "tamsel-test-pointer: no Wayland compositor to connect to\n");
        return 1;
    }
    PointerClient client;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, &client);
    wl_display_roundtrip(display);
    if (client.manager == nullptr) {
        std::fprintf(stderr, "tamsel-test-pointer: the compositor offers no virtual pointer\n");
        wl_display_disconnect(display);
        return 1;
    }
    zwlr_virtual_pointer_v1* pointer =
        zwlr_virtual_pointer_manager_v1_create_virtual_pointer(client.manager, client.seat);
    // The compositor adds the device before it takes its events.
    wl_display_roundtrip(display);
    bool sent = true;
    bool delivered = true;
    if (argc > 1) {
        sent = send_actions(pointer, argc - 1, argv + 1);
    } else {
        std::string line;
        while (delivered && std::getline(std::cin, line)) {
            std::istringstream split(line);
            std::vector<std::string> words;
            for (std::string word; split >> word;) {
                words.push_back(word);
            }
            std::vector<char*> pointers;
            for (std::string& word : words) {
                pointers.push_back(word.data());
            }
            const bool good =
                send_actions(pointer, static_cast<int>(pointers.size()), pointers.data());
            delivered = wl_display_roundtrip(display) >= 0;
            std::cout << (good ? "done" : "bad") << std::endl;
        }
    }
    zwlr_virtual_pointer_v1_destroy(pointer);
    delivered = wl_display_roundtrip(display) >= 0 && delivered;
    zwlr_virtual_pointer_manager_v1_destroy(client.manager);
    if (client.seat != nullptr) {
        wl_seat_destroy(client.seat);
    }
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    if (!sent) {
        return 2;
    }
    return delivered ? 0 : 1;
}
