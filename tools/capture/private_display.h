// A virtual X server of the tool's own, for machines without a display.
#pragma once

#include <string>

// Starts Xvfb with a screen of at least width x height and points DISPLAY at it. The server
// dies with the process at the latest.
bool start_private_display(int width, int height, std::string& error);

// Stops the server that start_private_display started, if any.
void stop_private_display();
