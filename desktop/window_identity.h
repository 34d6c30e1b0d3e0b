// How a window of Tamsel's names itself to the desktop: WM_CLASS, by which docks, task switchers
// and window managers tie it to its desktop entry (StartupWMClass) and its icon, and its title
// in UTF-8 (_NET_WM_NAME) beside the one in WM_NAME.
#pragma once

#include <X11/Xlib.h>

// The class that every front end's window shares; the instance names the program.
constexpr const char* window_class = "Tamsel";
constexpr const char* window_title = "Tamsel";

// Sets WM_CLASS (`instance`, "Tamsel") and _NET_WM_NAME ("Tamsel") on the window. Window
// managers read WM_CLASS as the window leaves the Withdrawn state: set it before mapping.
void set_window_identity(Display* display, Window window, const char* instance);

// The same for a window that is mapped already, as the toolkit's is once created: it is withdrawn,
// named and mapped again, so that the window manager takes it up under its class.
void set_mapped_window_identity(Display* display, Window window, const char* instance);
