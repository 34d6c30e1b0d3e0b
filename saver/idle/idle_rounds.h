// tamsel-saver --idle: the screen saver as its own idle watcher on a Wayland desktop. It waits,
// drawing nothing and with no timer, until the session has been idle for the time given; covers
// every output until the user is back; and waits again, for as long as the session lasts.
#pragma once

#include <string>

#include "app/start_up.h"
#include "saver/options.h"
#include "saver/wayland/wayland_host.h"

// Runs the rounds until an ending signal (status 0) or until the compositor goes or fails, or
// the session has no way to tell its idle time (status 1, with a one-line message in `error`).
int run_idle_rounds(const SaverOptions& options, SphereDrawer draw_sphere,
                    const EndingSignals& signals, std::string& error);
