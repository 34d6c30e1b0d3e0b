// The session's idle time, watched by the saver itself: through the compositor's idle
// notification (ext-idle-notify-v1, or KDE's org_kde_kwin_idle, the one sway 1.7 has), else
// through GNOME's idle monitor on the session bus. Each says when the session has been idle for
// the time asked and when the user is back, and each honours the session's idle inhibitors
// itself: the compositor's for the protocols, the session manager's for GNOME's monitor.
#pragma once

#include <systemd/sd-bus.h>

#include <cstdint>
#include <string>

#include "saver/wayland/wayland_host.h"

struct ext_idle_notifier_v1;
struct ext_idle_notification_v1;
struct org_kde_kwin_idle;
struct org_kde_kwin_idle_timeout;

// Called with true when the session has become idle, with false when the user is back.
using IdleChange = void (*)(WaylandHost& host, bool idle);

struct IdleWatch {
    WaylandHost* host = nullptr;
    IdleChange on_change = nullptr;
    // The protocols, on a registry of the watch's own.
    wl_registry* registry = nullptr;
    std::uint32_t ext_notifier_name = 0;
    std::uint32_t kde_idle_name = 0;
    ext_idle_notifier_v1* ext_notifier = nullptr;
    ext_idle_notification_v1* ext_notification = nullptr;
    org_kde_kwin_idle* kde_idle = nullptr;
    org_kde_kwin_idle_timeout* kde_timeout = nullptr;
    // GNOME's monitor: a watch that fires once the idle time reaches ours, and one that fires at
    // the first input after it.
    sd_bus* bus = nullptr;
    sd_bus_slot* fired_match = nullptr;
    std::uint32_t idle_watch_id = 0;
    std::uint32_t active_watch_id = 0;
};

// Starts watching for `seconds` of idle time on the open host, by the first of the ways above
// that the session has. False, with a one-line message in `error`, where it has none.
bool start_idle_watch(WaylandHost& host, unsigned seconds, IdleChange on_change, IdleWatch& watch,
                      std::string& error);

// Lets go of the watch; before the host is closed.
void stop_idle_watch(IdleWatch& watch);

// The two ways, for start_idle_watch: each true if the session has it and it now watches.
bool start_protocol_idle(IdleWatch& watch, unsigned seconds);
void stop_protocol_idle(IdleWatch& watch);
bool start_gnome_idle(IdleWatch& watch, unsigned seconds);
void stop_gnome_idle(IdleWatch& watch);
