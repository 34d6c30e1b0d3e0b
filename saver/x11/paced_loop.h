// The saver's run: frames on a steady schedule with sleep in between, until the host ends it.
#pragma once

#include <string>

#include "saver/x11/host_window.h"

// Advances and draws the scene on a schedule of `fps` frames a second, sleeping in between,
// until an ending signal, the window's end, or a key or the close button on a window of the
// saver's own. From its start, ending signals are noted for the clean-up (defer_ending_signals).
// Returns the exit status: 0, or 1 after an X error, which `error` then names.
int run_paced_loop(HostWindow& host, int fps, std::string& error);
