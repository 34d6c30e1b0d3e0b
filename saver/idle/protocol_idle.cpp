// The compositor's own idle notification. ext-idle-notify-v1 is the standard one (sway 1.8,
// KWin 5.27 and later); KDE's older org_kde_kwin_idle is what sway 1.7 offers. Both send "idle"
// once the seat has had no input for the time asked, and "resumed" at its next input; both hold
// back while a window inhibits idle (a video that plays, a presentation).
#include <cstring>

#include "ext-idle-notify-v1-client-protocol.h"
#include "idle-client-protocol.h"
#include "saver/idle/idle_watch.h"

namespace {

void on_global(void* data, wl_registry*, std::uint32_t name, const char* interface, std::uint32_t) {
    auto& watch = *static_cast<IdleWatch*>(data);
    if (std::strcmp(interface, ext_idle_notifier_v1_interface.name) == 0) {
        watch.ext_notifier_name = name;
    } else if (std::strcmp(interface, org_kde_kwin_idle_interface.name) == 0) {
        watch.kde_idle_name = name;
    }
}

void on_global_remove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener registry_listener = {on_global, on_global_remove};

void on_ext_idled(void* data, ext_idle_notification_v1*) {
    auto& watch = *static_cast<IdleWatch*>(data);
    watch.on_change(*watch.host, true);
}

void on_ext_resumed(void* data, ext_idle_notification_v1*) {
    auto& watch = *static_cast<IdleWatch*>(data);
    watch.on_change(*watch.host, false);
}

const ext_idle_notification_v1_listener ext_listener = {on_ext_idled, on_ext_resumed};

void on_kde_idle(void* data, org_kde_kwin_idle_timeout*) {
    auto& watch = *static_cast<IdleWatch*>(data);
    watch.on_change(*watch.host, true);
}

void on_kde_resumed(void* data, org_kde_kwin_idle_timeout*) {
    auto& watch = *static_cast<IdleWatch*>(data);
    watch.on_change(*watch.host, false);
}

const org_kde_kwin_idle_timeout_listener kde_listener = {on_kde_idle, on_kde_resumed};

}  // namespace

bool start_protocol_idle(IdleWatch& watch, unsigned seconds) {
    WaylandHost& host = *watch.host;
    if (host.seat == nullptr) {
        return false;
    }
    // A registry of the watch's own: the host's binds what it draws with and nothing of this.
    watch.registry = wl_display_get_registry(host.display);
    wl_registry_add_listener(watch.registry, &registry_listener, &watch);
    if (wl_display_roundtrip(host.display) < 0) {
        return false;
    }
    const std::uint32_t milliseconds = seconds * 1000;
    if (watch.ext_notifier_name != 0) {
        watch.ext_notifier = static_cast<ext_idle_notifier_v1*>(wl_registry_bind(
            watch.registry, watch.ext_notifier_name, &ext_idle_notifier_v1_interface, 1));
        watch.ext_notification =
            ext_idle_notifier_v1_get_idle_notification(watch.ext_notifier, milliseconds, host.seat);
        ext_idle_notification_v1_add_listener(watch.ext_notification, &ext_listener, &watch);
        return true;
    }
    if (watch.kde_idle_name != 0) {
        watch.kde_idle = static_cast<org_kde_kwin_idle*>(
            wl_registry_bind(watch.registry, watch.kde_idle_name, &org_kde_kwin_idle_interface, 1));
        watch.kde_timeout =
            org_kde_kwin_idle_get_idle_timeout(watch.kde_idle, host.seat, milliseconds);
        org_kde_kwin_idle_timeout_add_listener(watch.kde_timeout, &kde_listener, &watch);
        return true;
    }
    return false;
}

void stop_protocol_idle(IdleWatch& watch) {
    destroy_and_forget(watch.ext_notification, ext_idle_notification_v1_destroy);
    destroy_and_forget(watch.ext_notifier, ext_idle_notifier_v1_destroy);
    destroy_and_forget(watch.kde_timeout, org_kde_kwin_idle_timeout_release);
    destroy_and_forget(watch.kde_idle, org_kde_kwin_idle_destroy);
    destroy_and_forget(watch.registry, wl_registry_destroy);
}
