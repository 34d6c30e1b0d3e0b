#include "saver/wayland/power_watch.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>

#include "app/scene_state.h"
#include "saver/wayland/bus_source.h"

namespace {

// One property that says whether the machine saves power.
struct PowerProperty {
    const char* service;
    const char* path;
    const char* interface;
    const char* property;
    char type;                 // 'b': true saves power; 's': saving_value does
    const char* saving_value;  // for 's'
};

// power-profiles-daemon took UPower's name in version 0.20 and keeps its old one beside it;
// Debian 12's has only the old one.
constexpr PowerProperty watched[] = {
    {"org.freedesktop.UPower", "/org/freedesktop/UPower", "org.freedesktop.UPower", "OnBattery",
     'b', nullptr},
    {"net.hadess.PowerProfiles", "/net/hadess/PowerProfiles", "net.hadess.PowerProfiles",
     "ActiveProfile", 's', "power-saver"},
    {"org.freedesktop.UPower.PowerProfiles", "/org/freedesktop/UPower/PowerProfiles",
     "org.freedesktop.UPower.PowerProfiles", "ActiveProfile", 's', "power-saver"},
};
static_assert(std::size(watched) == sizeof(PowerWatch::states) / sizeof(PowerState),
              "a state for every service watched");

constexpr const char* properties_interface = "org.freedesktop.DBus.Properties";

// The value of the property, in the variant at the message's place: whether it saves power. A
// value of another type is no answer.
int read_saving(sd_bus_message* message, const PowerProperty& property, bool& saving) {
    const char contents[2] = {property.type, '\0'};
    int result = sd_bus_message_enter_container(message, 'v', contents);
    if (result <= 0) {
        return result < 0 ? result : -EBADMSG;
    }
    if (property.type == 'b') {
        int value = 0;
        result = sd_bus_message_read_basic(message, 'b', &value);
        saving = value != 0;
    } else {
        const char* value = nullptr;
        result = sd_bus_message_read_basic(message, 's', &value);
        saving = result > 0 && std::strcmp(value, property.saving_value) == 0;
    }
    return result < 0 ? result : sd_bus_message_exit_container(message);
}

int on_state_reply(sd_bus_message* reply, void* userdata, sd_bus_error*) {
    auto& state = *static_cast<PowerState*>(userdata);
    bool saving = false;
    // A service that is not there (or refuses) leaves the frames running.
    if (sd_bus_message_is_method_error(reply, nullptr) ||
        read_saving(reply, watched[state.service], saving) < 0) {
        return 0;
    }
    const char* sender = sd_bus_message_get_sender(reply);
    state.owner = sender != nullptr ? sender : "";
    state.saving = saving;
    return 0;
}

// Asks the service for its state, without starting it: a service that the system starts later is
// followed when it takes its name.
void ask_state(sd_bus* bus, PowerState& state) {
    const PowerProperty& property = watched[state.service];
    sd_bus_message* call = nullptr;
    if (sd_bus_message_new_method_call(bus, &call, property.service, property.path,
                                       properties_interface, "Get") >= 0 &&
        sd_bus_message_append(call, "ss", property.interface, property.property) >= 0 &&
        sd_bus_message_set_auto_start(call, 0) >= 0) {
        sd_bus_call_async(bus, nullptr, call, on_state_reply, &state, 0);
    }
    sd_bus_message_unref(call);
}

// Only the connection that owns the service speaks for it: any client of the bus may send a
// signal with its path and interface.
int on_properties_changed(sd_bus_message* message, void* userdata, sd_bus_error*) {
    auto& state = *static_cast<PowerState*>(userdata);
    const PowerProperty& property = watched[state.service];
    const char* sender = sd_bus_message_get_sender(message);
    const char* interface = nullptr;
    if (sender == nullptr || state.owner != sender ||
        sd_bus_message_read(message, "s", &interface) < 0 ||
        std::strcmp(interface, property.interface) != 0 ||
        sd_bus_message_enter_container(message, 'a', "{sv}") < 0) {
        return 0;
    }
    while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
        const char* name = nullptr;
        if (sd_bus_message_read(message, "s", &name) < 0) {
            return 0;
        }
        bool saving = false;
        if (std::strcmp(name, property.property) != 0) {
            if (sd_bus_message_skip(message, "v") < 0) {
                return 0;
            }
        } else if (read_saving(message, property, saving) < 0) {
            return 0;
        } else {
            state.saving = saving;
        }
        if (sd_bus_message_exit_container(message) < 0) {
            return 0;
        }
    }
    // A property said to have changed, without its value, is asked for.
    const char* invalidated = nullptr;
    if (sd_bus_message_exit_container(message) < 0 ||
        sd_bus_message_enter_container(message, 'a', "s") < 0) {
        return 0;
    }
    while (sd_bus_message_read_basic(message, 's', &invalidated) > 0) {
        if (std::strcmp(invalidated, property.property) == 0) {
            ask_state(sd_bus_message_get_bus(message), state);
        }
    }
    return 0;
}

// A service that goes says nothing more; one that comes (started after the saver, or again) is
// asked.
int on_owner_changed(sd_bus_message* message, void* userdata, sd_bus_error*) {
    auto& state = *static_cast<PowerState*>(userdata);
    const char* name = nullptr;
    const char* old_owner = nullptr;
    const char* new_owner = nullptr;
    if (sd_bus_message_read(message, "sss", &name, &old_owner, &new_owner) < 0 ||
        std::strcmp(name, watched[state.service].service) != 0) {
        return 0;
    }
    state.owner.clear();
    state.saving = false;
    if (*new_owner != '\0') {
        ask_state(sd_bus_message_get_bus(message), state);
    }
    return 0;
}

// A hold keeps each surface's last frame: a surface with none of its size (new, or configured
// anew) gets one first.
bool every_surface_has_its_frame(const WaylandHost& host) {
    for (const auto& surface : host.surfaces) {
        if (surface->configured && !surface->closed &&
            (surface->drawn_frame == 0 || surface->resized)) {
            return false;
        }
    }
    return true;
}

// The frame held is one of the rings at rest, in the cycle's Hold phase: never the black start
// of a cycle nor the flash at its end. The scene runs on for three seconds at most to reach it.
void follow_power(WaylandHost& host, void* context) {
    if (saves_power(*static_cast<const PowerWatch*>(context)) && scene.phase == Hold &&
        every_surface_has_its_frame(host)) {
        host.held_by |= HeldOnBattery;
    } else {
        host.held_by &= ~static_cast<std::uint32_t>(HeldOnBattery);
    }
}

}  // namespace

void watch_power(WaylandHost& host, PowerWatch& watch) {
    if (sd_bus_open_system(&watch.bus) < 0) {
        watch.bus = nullptr;
        return;
    }
    // The matches first, so that no change between the question and its answer is missed.
    for (int index = 0; index < static_cast<int>(std::size(watched)); ++index) {
        const PowerProperty& property = watched[index];
        PowerState& state = watch.states[index];
        state.service = index;
        const std::string changed =
            std::string("type='signal',path='") + property.path + "',interface='" +
            properties_interface + "',member='PropertiesChanged',arg0='" + property.interface + "'";
        const std::string owner = std::string(
                                      "type='signal',sender='org.freedesktop.DBus',path='/org/"
                                      "freedesktop/DBus',interface='org.freedesktop.DBus',member='"
                                      "NameOwnerChanged',arg0='") +
                                  property.service + "'";
        sd_bus_add_match_async(watch.bus, nullptr, changed.c_str(), on_properties_changed, nullptr,
                               &state);
        sd_bus_add_match_async(watch.bus, nullptr, owner.c_str(), on_owner_changed, nullptr,
                               &state);
        ask_state(watch.bus, state);
    }
    add_bus_source(host, watch.bus, follow_power, &watch);
}

bool saves_power(const PowerWatch& watch) {
    if (watch.bus == nullptr || sd_bus_is_open(watch.bus) <= 0) {
        return false;
    }
    for (const PowerState& state : watch.states) {
        if (state.saving) {
            return true;
        }
    }
    return false;
}

void stop_watching_power(WaylandHost& host, PowerWatch& watch) {
    if (watch.bus != nullptr) {
        remove_bus_source(host, watch.bus);
        watch.bus = sd_bus_close_unref(watch.bus);
    }
    host.held_by &= ~static_cast<std::uint32_t>(HeldOnBattery);
}
