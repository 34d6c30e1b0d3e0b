// The first way to the session's idle time that it has: the compositor's protocols, which every
// wlroots compositor and KWin offer, then GNOME's monitor on the session bus.
#include "saver/idle/idle_watch.h"

bool start_idle_watch(WaylandHost& host, unsigned seconds, IdleChange on_change, IdleWatch& watch,
                      std::string& error) {
    watch.host = &host;
    watch.on_change = on_change;
    if (start_protocol_idle(watch, seconds)) {
        return true;
    }
    stop_protocol_idle(watch);
    if (start_gnome_idle(watch, seconds)) {
        return true;
    }
    error =
        "--idle cannot tell when the session is idle: the Wayland compositor offers no idle "
        "notification (ext_idle_notifier_v1 or org_kde_kwin_idle), and no GNOME idle monitor "
        "(org.gnome.Mutter.IdleMonitor) answers on the session bus";
    return false;
}

void stop_idle_watch(IdleWatch& watch) {
    if (watch.host != nullptr) {
        stop_gnome_idle(watch);
        stop_protocol_idle(watch);
    }
}
