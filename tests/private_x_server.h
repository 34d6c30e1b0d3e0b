// A virtual X server of a test's own, beside the one the suite runs on: for a server that the
// test kills, one without GLX, one with a screen of another depth, one that another user reaches.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct PrivateXServer {
    pid_t pid = -1;
    std::string display;  // ":N"
};

// Starts Xvfb with these arguments besides its display's choice, listening on its local socket
// only, and waits until it takes clients. False, with the reason in `error`, if it does not.
bool start_private_x_server(const std::vector<std::string>& arguments, PrivateXServer& server,
                            std::string& error);

// Ends the server with the signal and waits for it; nothing if it is not running.
void stop_private_x_server(PrivateXServer& server, int signal_number);
