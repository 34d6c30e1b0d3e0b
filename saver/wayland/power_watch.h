// Whether the machine saves power, as the system bus tells it: UPower's OnBattery, or the
// profile "power-saver" of power-profiles-daemon. While it does, the host's frames are held
// (HeldOnBattery) and the saver costs nothing; they run again when it no longer does.
#pragma once

#include <systemd/sd-bus.h>

#include <string>

#include "saver/wayland/wayland_host.h"

// What one service on the bus says, and which connection says it.
struct PowerState {
    int service = 0;      // its row in the table of services watched
    std::string owner;    // the unique name that owns the service; empty while none does
    bool saving = false;  // on battery, or the power-saver profile
};

struct PowerWatch {
    sd_bus* bus = nullptr;  // null without a system bus: then nothing is ever held
    PowerState states[3];   // one per service watched
};

// Connects to the system bus (DBUS_SYSTEM_BUS_ADDRESS, else the system's socket), asks the
// services for their state and follows its changes on the host's loop, also of services that
// start, stop or restart while the saver runs. Without a bus, or without the services, the
// frames run as ever, and nothing is said.
void watch_power(WaylandHost& host, PowerWatch& watch);

// Whether the services say that the machine saves power now.
bool saves_power(const PowerWatch& watch);

// Stops following it and lets go of the bus; the hold is lifted.
void stop_watching_power(WaylandHost& host, PowerWatch& watch);
