// Runs a command in its own place after noting the moment, for the frame counter: the start-up
// time it reports then covers loading the program and its libraries as well as its own start.
// Usage: tamsel_start_stamp command [argument...]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: tamsel_start_stamp command [argument...]\n");
        return 2;
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long ns = static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    setenv("TAMSEL_FRAMES_LAUNCH_NS", std::to_string(ns).c_str(), 1);
    execvp(argv[1], argv + 1);
    std::perror(argv[1]);
    return 127;
}
