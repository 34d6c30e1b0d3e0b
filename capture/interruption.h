// SIGINT, SIGTERM and SIGHUP during a capture: noted, so that the capture stops at the next
// frame, removes what it wrote and then ends by the signal itself.
#pragma once

// Catches the three signals from now on, each unless it is ignored already (as nohup ignores
// SIGHUP, and a non-interactive shell SIGINT for `cmd &`), and ignores SIGXFSZ. Blocking calls that
// the signals interrupt return early.
void catch_interruptions();

// The number of the first signal caught, or 0.
int interruption();

// The signal's name, such as "SIGINT".
const char* signal_name(int number);

// Ends the process by the signal caught, with its default action, as if it had not been caught:
// a shell shows 128 + its number, a parent that waits sees it in WIFSIGNALED.
[[noreturn]] void end_by_interruption();
