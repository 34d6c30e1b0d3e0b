// Driving the real program on an X server: start it, find its window, press keys, click, look
// at its pixels and wait for it to end. Needs DISPLAY; the suite runs on a private Xvfb.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

struct Program {
    pid_t pid = -1;
    int error_output = -1;      // read end of the program's standard error
    std::string unread_errors;  // read from it while waiting, so that the program never blocks
};

// How to start the program: its arguments after its name, settings added to the environment
// ("NAME=value"), a command that runs it (such as valgrind and its options), and whether to run
// it without any DISPLAY in its environment.
struct Launch {
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    std::vector<std::string> wrapper;
    bool unset_display = false;
};

Program start_program_process(const Launch& launch);

// The setting "LD_PRELOAD=..." that loads `library` into a program besides what the sanitizer
// build preloads, for Launch::environment.
std::string preloading(const std::string& library);

// The program's top-level window once it is mapped with its title and Tamsel's window class
// (which the program sets on the toolkit's window after creating it), or None after the timeout.
Window wait_for_window(Display* display, const char* title, double timeout_seconds);

// The exit status as waitpid gives it, or -1 if the program still runs after the timeout. Reads
// the program's standard error meanwhile, for read_error_output.
int wait_for_exit(Program& program, double timeout_seconds);

// Whether the program has not ended yet.
bool is_running(const Program& program);

// Ends the program for good (after a failed test).
void kill_program(Program& program);

// What the program wrote to its standard error since the last call.
std::string read_error_output(Program& program);

// The program's resident memory in KiB, or -1 once it has ended.
long resident_kib(const Program& program);

// Moves the pointer into the window and gives the window the keyboard focus, which without a
// window manager would otherwise go to whatever window is under the pointer.
void point_into(Display* display, Window window);

// Presses and releases the key, with the modifier key (a keysym such as XK_Control_L) held down
// around it unless it is NoSymbol. A keysym that no key produces is first given a spare key.
void press_key(Display* display, unsigned long keysym, unsigned long modifier = NoSymbol);
void click_button(Display* display, unsigned int button);

// A change of the keyboard's layout while a program runs (the server then sends its clients
// MappingNotify), and a key that gives a character after it: a layout switched as desktops do it,
// through setxkbmap, or a key given a new keysym, as xmodmap does.
struct LayoutChange {
    const char* what;
    std::vector<std::string> setxkbmap;  // its arguments; none: press_key gives a free key `gives`
    unsigned long key;                   // the keysym of the key pressed, before the change
    unsigned long gives;                 // the keysym that the key gives after it
};
extern const LayoutChange layout_changes[3];

// Makes the change on the display's server and presses the key; false, with the reason in
// `error`, if the change could not be made or the key does not give `gives` after it.
bool press_after_layout_change(Display* display, const LayoutChange& change, std::string& error);

// Back to the layout that the suite's servers start with, us, and no options.
void restore_keyboard_layout(Display* display);

// The part of the window that is on the screen: its place in the window and its pixels, as
// 0xRRGGBB, row by row from the top.
struct WindowImage {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::vector<unsigned long> pixels;
};
WindowImage window_image(Display* display, Window window);

// The pixels of window_image alone.
std::vector<unsigned long> window_pixels(Display* display, Window window);

// Waits until the window has shown `count` pictures that differ from each other in turn,
// which proves that the program is still drawing; false after the timeout.
bool wait_for_new_frames(Display* display, Window window, int count, double timeout_seconds);

std::string window_title(Display* display, Window window);

// The window's WM_CLASS as "instance/class", empty if it has none.
std::string window_class_of(Display* display, Window window);

// What a window manager that reads WM_CLASS only as a window is mapped sees of it: the X
// server's record (its RECORD extension) of every client's requests that set WM_CLASS and map
// windows, in the order in which it carried them out.
struct MapWatch {
    Display* control = nullptr;
    Display* data = nullptr;
    unsigned long context = 0;
    Atom marker = None;
    bool marker_seen = false;
    std::map<Window, std::string> classes;      // each window's latest WM_CLASS
    std::map<Window, std::string> mapped_with;  // its class at its latest map
};

// Starts the record on the display's server; false if the server has no RECORD.
bool start_map_watch(Display* display, MapWatch& watch);

// The window's WM_CLASS, as "instance/class", when it was last mapped: empty if it had none then,
// "(never mapped)" if it was not. Every request that the server has carried out so far counts.
std::string class_when_mapped(MapWatch& watch, Window window);

void stop_map_watch(MapWatch& watch);

// The window's _NET_WM_NAME if it is UTF-8 text, empty otherwise.
std::string utf8_window_name(Display* display, Window window);

// The smallest box around every pixel of the image that is not black, in window coordinates.
struct LitBox {
    int left = 1 << 30;
    int top = 1 << 30;
    int right = -1;
    int bottom = -1;

    bool empty() const { return right < left; }
    double centre_x() const { return (left + right + 1) / 2.0; }
    double centre_y() const { return (top + bottom + 1) / 2.0; }
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
};
LitBox lit_box(const WindowImage& image);

// In the first cycle the camera looks straight down on the rings, so at full size they show as a
// disc around the window's centre whose radius, with the half-height of 9 at the near plane (5),
// is (165 / 256) * (5 / 9) of half the window's height, whatever its width.
inline double full_size_ring_radius(int window_height) {
    return 165.0 / 256.0 * 5.0 / 9.0 * window_height / 2.0;
}

// The lit box of the window's first picture of the first cycle that shows the rings at full size;
// empty if none came before the timeout.
LitBox wait_for_full_size_rings(Display* display, Window window, double timeout_seconds);
