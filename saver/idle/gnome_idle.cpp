// GNOME's idle time: Mutter offers no idle protocol to Wayland clients, but its idle monitor on
// the session bus (org.gnome.Mutter.IdleMonitor) does the same. A watch of the idle time fires
// each time the session has been idle that long, and a watch of the user fires once at the next
// input, wherever it goes: so a key ends the cover even where the cover lacks the keyboard. The
// monitor fires no watch of the idle time while the session manager lists an idle inhibitor (its
// InhibitedActions), which is where GNOME's applications put theirs (through GTK or the desktop
// portal): nothing of the saver's has to read them.
//
// sd-bus from libsystemd is the client: small, in C, with no event loop of its own (its
// descriptor is watched on the host's, through bus_source.h), and already on every systemd system.
#include "saver/idle/idle_watch.h"
#include "saver/wayland/bus_source.h"

namespace {

constexpr const char* monitor_name = "org.gnome.Mutter.IdleMonitor";
constexpr const char* monitor_path = "/org/gnome/Mutter/IdleMonitor/Core";
constexpr const char* monitor_interface = "org.gnome.Mutter.IdleMonitor";

// A call to the monitor that answers with a watch's id; 0 if it failed.
std::uint32_t add_watch(sd_bus* bus, const char* method, const char* signature,
                        std::uint64_t interval_ms) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const int called = signature[0] == '\0'
                           ? sd_bus_call_method(bus, monitor_name, monitor_path, monitor_interface,
                                                method, &error, &reply, "")
                           : sd_bus_call_method(bus, monitor_name, monitor_path, monitor_interface,
                                                method, &error, &reply, signature, interval_ms);
    std::uint32_t id = 0;
    if (called < 0 || sd_bus_message_read(reply, "u", &id) < 0) {
        id = 0;
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return id;
}

int on_watch_fired(sd_bus_message* message, void* data, sd_bus_error*) {
    auto& watch = *static_cast<IdleWatch*>(data);
    std::uint32_t id = 0;
    if (sd_bus_message_read(message, "u", &id) < 0 || id == 0) {
        return 0;
    }
    if (id == watch.idle_watch_id) {
        // A watch of the user is removed once it fires: one is added for each idle time.
        if (watch.active_watch_id == 0) {
            watch.active_watch_id = add_watch(watch.bus, "AddUserActiveWatch", "", 0);
        }
        watch.on_change(*watch.host, true);
    } else if (id == watch.active_watch_id) {
        watch.active_watch_id = 0;
        watch.on_change(*watch.host, false);
    }
    return 0;
}

}  // namespace

bool start_gnome_idle(IdleWatch& watch, unsigned seconds) {
    if (sd_bus_open_user(&watch.bus) < 0) {
        watch.bus = nullptr;
        return false;
    }
    // Matched on the path, the interface and the member: the monitor's unique name would do too,
    // but a well-known one is not what the messages carry.
    if (sd_bus_match_signal(watch.bus, &watch.fired_match, nullptr, monitor_path, monitor_interface,
                            "WatchFired", on_watch_fired, &watch) < 0) {
        stop_gnome_idle(watch);
        return false;
    }
    watch.idle_watch_id =
        add_watch(watch.bus, "AddIdleWatch", "t", static_cast<std::uint64_t>(seconds) * 1000);
    if (watch.idle_watch_id == 0) {
        stop_gnome_idle(watch);
        return false;
    }
    add_bus_source(*watch.host, watch.bus, nullptr, nullptr);
    return true;
}

void stop_gnome_idle(IdleWatch& watch) {
    if (watch.bus == nullptr) {
        return;
    }
    remove_bus_source(*watch.host, watch.bus);
    watch.fired_match = sd_bus_slot_unref(watch.fired_match);
    // The monitor drops a connection's watches when the connection closes.
    sd_bus_flush_close_unref(watch.bus);
    watch.bus = nullptr;
    watch.idle_watch_id = 0;
    watch.active_watch_id = 0;
}
