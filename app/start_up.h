// Bringing the program up, and the key that ends it.
#pragma once

// Initialises the toolkit from the command line (which it may shorten), seeds the random
// source, gives the scene its start values, opens the window, registers the callbacks, sets
// additive blending and compiles the six display lists. Everything but entering the event loop.
void start_up(int* argc, char** argv);

// The keyboard callback: any key with a character finishes the GL's work and exits with status 0.
[[noreturn]] void on_key(unsigned char key, int x, int y);
