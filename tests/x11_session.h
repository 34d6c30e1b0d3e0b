// Driving the real program on an X server: start it, find its window, press keys, click, look
// at its pixels and wait for it to end. Needs DISPLAY; the suite runs on a private Xvfb.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <string>
#include <vector>

struct Program {
    pid_t pid = -1;
    int error_output = -1;  // read end of the program's standard error
};

// Starts the program with these arguments after its name; `unset_display` runs it without any
// DISPLAY in its environment.
Program start_program_process(const std::vector<std::string>& arguments,
                              bool unset_display = false);

// The program's top-level window once it is mapped, or None after the timeout.
Window wait_for_window(Display* display, const char* title, double timeout_seconds);

// The exit status as waitpid gives it, or -1 if the program still runs after the timeout.
int wait_for_exit(Program& program, double timeout_seconds);

// Whether the program has not ended yet.
bool is_running(const Program& program);

// Ends the program for good (after a failed test).
void kill_program(Program& program);

// Everything the program wrote to its standard error so far.
std::string read_error_output(Program& program);

// Moves the pointer into the window, since without a window manager the keyboard goes to the
// window under the pointer.
void point_into(Display* display, Window window);

void press_key(Display* display, unsigned long keysym);
void click_button(Display* display, unsigned int button);

// The window's pixels that are on the screen, as 0xRRGGBB, row by row from the top.
std::vector<unsigned long> window_pixels(Display* display, Window window);

// Waits until the window has shown `count` pictures that differ from each other in turn,
// which proves that the program is still drawing; false after the timeout.
bool wait_for_new_frames(Display* display, Window window, int count, double timeout_seconds);

std::string window_title(Display* display, Window window);
