// Bringing the scene up, and the key that ends the program.
#pragma once

// Gives the scene its fixed settings and start values: everything but the display lists. The
// random source is seeded apart, by the caller.
void set_scene_start_values();

// Sets the GL's additive blending, as compile_scene does.
void set_scene_blending();

// Draws a solid sphere of a radius (scene units), slices around the z axis and stacks from top
// to bottom: glutSolidSphere's signature.
using SphereDrawer = void (*)(double radius, int slices, int stacks);

// Sets additive blending and compiles the six display lists into the current GL context. The
// toolkit must be initialised, since its sphere is the core's shape.
void compile_scene();

// The same with the core's sphere from `draw_sphere`, for a front end where the toolkit cannot
// run: it must send the GL the toolkit's commands for the sphere.
void compile_scene(SphereDrawer draw_sphere);

// The program's start-up: initialises the toolkit from the command line (which it may shorten),
// seeds the random source from the calendar second, gives the scene its start values, opens the
// window, registers the callbacks and compiles the scene. Everything but entering the event loop.
void start_up(int* argc, char** argv);

// The keyboard callback: any key with a character finishes the GL's work and exits with status 0.
[[noreturn]] void on_key(unsigned char key, int x, int y);
