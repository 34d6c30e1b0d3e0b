#include "capture/private_display.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "command_line/arguments.h"

namespace {

pid_t server = -1;
Display* checked_display = nullptr;  // display_opens's connection, until the toolkit has its own

void run_server(int display_pipe, const std::string& screen) {
    // Ends the server when the tool ends, however it ends.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    setpgid(0, 0);
    const int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0) {
        dup2(quiet, STDOUT_FILENO);
        dup2(quiet, STDERR_FILENO);
    }
    const std::string display_fd = std::to_string(display_pipe);
    execlp("Xvfb", "Xvfb", "-displayfd", display_fd.c_str(), "-screen", "0", screen.c_str(),
           "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
    _exit(127);
}

// What the server writes once it takes clients: its display number and a newline.
bool read_display_number(int display_pipe, std::string& number) {
    constexpr int wait_ms = 20000;
    char buffer[32];
    std::size_t used = 0;
    while (used < sizeof buffer) {
        pollfd ready = {display_pipe, POLLIN, 0};
        if (poll(&ready, 1, wait_ms) <= 0) {
            return false;
        }
        const ssize_t got = read(display_pipe, buffer + used, sizeof buffer - used);
        if (got <= 0) {
            return false;
        }
        used += static_cast<std::size_t>(got);
        const char* end = std::find(buffer, buffer + used, '\n');
        if (end != buffer + used) {
            number.assign(static_cast<const char*>(buffer), end);
            return !number.empty();
        }
    }
    return false;
}

int on_lost_display(Display*) {
    const char* name = std::getenv("DISPLAY");
    std::fprintf(stderr, "tamsel-capture: lost the connection to the display %s\n",
                 quoted(name != nullptr ? name : "").c_str());
    // Not exit: the pipeline's threads still run, and static objects must outlive them.
    std::quick_exit(1);
}

// Reaps the server if it has ended, without waiting.
bool server_gone() {
    pid_t reaped = 0;
    do {
        reaped = waitpid(server, nullptr, WNOHANG);
    } while (reaped < 0 && errno == EINTR);
    return reaped != 0;
}

}  // namespace

bool start_private_display(std::string& error) {
    // Start-up opens its window at 640 x 480.
    const std::string screen = "640x480x24";
    int display_pipe[2];
    if (pipe(display_pipe) != 0) {
        error = std::strerror(errno);
        return false;
    }
    server = fork();
    if (server < 0) {
        error = std::strerror(errno);
        return false;
    }
    if (server == 0) {
        close(display_pipe[0]);
        run_server(display_pipe[1], screen);
    }
    close(display_pipe[1]);
    std::string number;
    const bool started = read_display_number(display_pipe[0], number);
    close(display_pipe[0]);
    if (!started) {
        stop_private_display();
        error = "could not start the virtual X server Xvfb (is the xvfb package installed?)";
        return false;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
    return true;
}

void stop_private_display() {
    if (server <= 0) {
        return;
    }
    // Xvfb's SIGTERM handler only notes the signal; one that comes just before the server goes
    // to sleep is not seen until the sleep ends, which can be minutes away. So the signal is sent
    // again every 100 ms until the server has gone, and after 5 s the server is killed.
    // A stop that comes now, after the last frame, breaks a sleep here but not the capture.
    for (int tick = 0; !server_gone(); ++tick) {
        if (tick == 500) {
            kill(server, SIGKILL);
            while (waitpid(server, nullptr, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        if (tick % 10 == 0) {
            kill(server, SIGTERM);
        }
        const timespec ten_ms{0, 10'000'000};
        nanosleep(&ten_ms, nullptr);
    }
    server = -1;
}

bool display_opens(const char* name, std::string& error) {
    // The toolkit would say it in its own words, and exit.
    checked_display = XOpenDisplay(name);
    if (checked_display == nullptr) {
        error = "cannot open the display " + quoted(name);
        return false;
    }
    return true;
}

void close_display_check() {
    if (checked_display != nullptr) {
        XCloseDisplay(checked_display);
        checked_display = nullptr;
    }
}

void catch_lost_display() {
    XSetIOErrorHandler(on_lost_display);
}
