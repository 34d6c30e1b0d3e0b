// A virtual X server of the tool's own, for machines without a display.
#pragma once

#include <string>

// Starts Xvfb and points DISPLAY at it, for the GL's context: frames are drawn offscreen, so the
// screen need only hold the hidden window. The server dies with the process at the latest; it
// has a process group of its own, so that a terminal's Ctrl-C reaches the tool alone, which then
// stops the server itself.
bool start_private_display(std::string& error);

// Stops the server that start_private_display started, if any.
void stop_private_display();

// Whether the X server that `name` names takes a connection; if not, a message that says so. The
// connection stays open until close_display_check: closed before the toolkit opens its own, it
// would leave a server without clients, which then resets (as Xvfb and most servers do unless
// told -noreset) and drops the toolkit's connection as it opens.
bool display_opens(const char* name, std::string& error);

// Closes the connection of display_opens, if any: once the toolkit has its own.
void close_display_check();

// From now on a connection to the X server that breaks ends the process with status 1 and a
// message of the tool's own, through quick_exit, so that its at_quick_exit handlers clean up.
void catch_lost_display();
