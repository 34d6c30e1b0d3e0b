// A D-Bus connection as one more source on the Wayland host's loop: its descriptor is watched
// beside the compositor's, and what comes on it is dispatched there, with no thread of its own.
#pragma once

#include <systemd/sd-bus.h>

#include "saver/wayland/wayland_host.h"

// Watches `bus` on the host's loop until the host is closed or the source is removed; the host
// keeps no reference of its own, so the bus must outlive the loop's use of it. `after_dispatch`,
// if not null, is called after each round of the bus's messages, with `context`.
void add_bus_source(WaylandHost& host, sd_bus* bus, void (*after_dispatch)(WaylandHost&, void*),
                    void* context);

// Stops watching `bus`.
void remove_bus_source(WaylandHost& host, sd_bus* bus);
