// SIGTERM, SIGINT and SIGHUP, the signals by which hosts end a display mode. Until the saver has
// something of its own to let go of, one ends it at once; from then on the first is noted, the
// saver closes its window and display, and only then ends by that signal. A second signal, or a
// clean-up that hangs on an X server that stopped answering, ends it at once all the same.
// SIGALRM times the clean-up; one sent from outside before any of the three ends the saver as
// they do.
#pragma once

// Catches the three signals and SIGALRM from now on, and lets them in should the parent have left
// them blocked; one of the three that the parent left ignored (as `nohup` and a shell's `cmd &`
// do) stays ignored. Call first in main.
void catch_ending_signals();

// From here on, an ending signal is noted instead of ending the process: ending_signal() gives
// it, and ending_wakeup() becomes readable, for the loop's poll.
void defer_ending_signals();

// The number of the first ending signal noted, or 0.
int ending_signal();

// A descriptor that becomes readable once an ending signal has been noted; -1 if none could be
// made (the loop then sees the signal at its next look).
int ending_wakeup();

// After the clean-up: if an ending signal was noted, ends the process by that signal, with its
// default action restored, so that the host that sent it sees it as the cause; hosts log an exit
// status of their display mode after a signal of theirs as a fault. Returns if none came.
void end_by_ending_signal();
