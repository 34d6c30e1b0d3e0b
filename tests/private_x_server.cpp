#include "tests/private_x_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "tests/tool_run.h"

bool start_private_x_server(const std::vector<std::string>& arguments, PrivateXServer& server,
                            std::string& error) {
    int number_pipe[2];
    if (pipe(number_pipe) != 0) {
        error = std::strerror(errno);
        return false;
    }
    // The server writes its display number to this descriptor once it takes clients.
    std::vector<std::string> command = {"Xvfb",      "-displayfd", std::to_string(number_pipe[1]),
                                        "-nolisten", "tcp",        "-noreset"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = exec_arguments(command);
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the test
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, STDOUT_FILENO);
        dup2(quiet, STDERR_FILENO);
        close(number_pipe[0]);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(number_pipe[1]);
    if (pid < 0) {
        close(number_pipe[0]);
        error = std::strerror(errno);
        return false;
    }
    server.pid = pid;
    std::string number;
    char character = 0;
    pollfd ready = {number_pipe[0], POLLIN, 0};
    // Generous: a loaded machine starts servers slowly.
    while (poll(&ready, 1, 30000) > 0 && read(number_pipe[0], &character, 1) == 1 &&
           character != '\n') {
        number += character;
    }
    close(number_pipe[0]);
    if (character != '\n' || number.empty()) {
        stop_private_x_server(server, SIGKILL);
        error = "Xvfb did not start";
        return false;
    }
    server.display = ":" + number;
    return true;
}

void stop_private_x_server(PrivateXServer& server, int signal_number) {
    if (server.pid <= 0) {
        return;
    }
    // Xvfb may miss a SIGTERM that comes just before it goes to sleep: the signal is sent again
    // every 100 ms, and after 5 s the server is killed.
    for (int tick = 0; waitpid(server.pid, nullptr, WNOHANG) == 0; ++tick) {
        if (tick == 500) {
            kill(server.pid, SIGKILL);
            waitpid(server.pid, nullptr, 0);
            break;
        }
        if (tick % 10 == 0) {
            kill(server.pid, signal_number);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    server.pid = -1;
}
