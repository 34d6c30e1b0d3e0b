// SIGINT, SIGTERM and SIGHUP during a capture: noted, so that the capture stops at the next
// frame, removes what it wrote and exits with 128 + the signal's number.
#pragma once

// Catches the three signals from now on. Blocking calls that they interrupt return early.
void catch_interruptions();

// The number of the first signal caught, or 0.
int interruption();
