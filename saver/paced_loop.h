// The saver's run: frames on a steady schedule with sleep in between, until the host ends it.
#pragma once

#include <signal.h>

#include <string>

#include "saver/host_window.h"

// Holds SIGTERM, SIGINT and SIGHUP back for the whole process, to be taken only while the loop
// sleeps. Call first, before any thread starts: the GL starts its own, and they inherit the mask,
// so that the signals come to the loop's thread.
void prepare_signals();

// The signal mask to sleep with so that the ending signals get in, and whether one of them has
// come: for the hosts whose loops sleep on other connections (Wayland's).
sigset_t ending_signals_open();
bool ending_signal_came();

// Advances and draws the scene on a schedule of `fps` frames a second, sleeping in between,
// until an ending signal, the window's end, or a key or the close button on a window of the
// saver's own. Returns the exit status: 0, or 1 after an X error, which `error` then names.
int run_paced_loop(HostWindow& host, int fps, std::string& error);

// After the clean-up: if an ending signal stopped the loop, ends the process by that signal, with
// its default action restored, so that the host that sent it sees it as the cause; hosts log an
// exit status of their display mode after a signal of theirs as a fault. Returns if none came.
void end_by_ending_signal();
