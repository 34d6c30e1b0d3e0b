// Preloaded into the real tamsel-capture by its tests, to bring a signal at a moment that a test
// cannot hit from outside (in the capture only, not in the programs that it starts). Each is off
// unless set in the environment:
//   TAMSEL_FAULT_SIGNAL          the signal's number
//   TAMSEL_FAULT_SIGNAL_AT_FILE  a file's name: the signal comes as a file of that name is opened
//   TAMSEL_FAULT_SIGNAL_IN_WAIT  if 1: the signal comes during the first wait for a child process,
//                                which it breaks (EINTR), as a signal does that has a handler
//   TAMSEL_FAULT_REAPED_FILE     not a fault but a witness: each child process that a wait
//                                reaps is written to this file, its pid a line
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Only in the capture itself: the X server that it starts inherits the preload.
int signal_number() {
    if (std::strcmp(program_invocation_short_name, "tamsel-capture") != 0) {
        return 0;
    }
    const char* text = std::getenv("TAMSEL_FAULT_SIGNAL");
    return text != nullptr ? std::atoi(text) : 0;
}

template <typename Function>
Function next_definition(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// Raises the signal, once, as the file named in the environment is opened.
void signal_at(const char* path) {
    static bool raised = false;
    const char* name = std::getenv("TAMSEL_FAULT_SIGNAL_AT_FILE");
    if (raised || name == nullptr || path == nullptr || signal_number() == 0) {
        return;
    }
    const char* slash = std::strrchr(path, '/');
    if (std::strcmp(slash != nullptr ? slash + 1 : path, name) == 0) {
        raised = true;
        raise(signal_number());
    }
}

}  // namespace

extern "C" std::FILE* fopen(const char* path, const char* mode) {
    static const auto next = next_definition<std::FILE* (*)(const char*, const char*)>("fopen");
    signal_at(path);
    return next(path, mode);
}

extern "C" std::FILE* fopen64(const char* path, const char* mode) {
    static const auto next = next_definition<std::FILE* (*)(const char*, const char*)>("fopen64");
    signal_at(path);
    return next(path, mode);
}

extern "C" int open(const char* path, int flags, ...) {
    static const auto next = next_definition<int (*)(const char*, int, ...)>("open");
    va_list rest;
    va_start(rest, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(rest, mode_t) : 0;
    va_end(rest);
    signal_at(path);
    return next(path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...) {
    static const auto next = next_definition<int (*)(const char*, int, ...)>("open64");
    va_list rest;
    va_start(rest, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(rest, mode_t) : 0;
    va_end(rest);
    signal_at(path);
    return next(path, flags, mode);
}

extern "C" pid_t waitpid(pid_t pid, int* status, int options) {
    static const auto next = next_definition<pid_t (*)(pid_t, int*, int)>("waitpid");
    static bool broken = false;
    const char* in_wait = std::getenv("TAMSEL_FAULT_SIGNAL_IN_WAIT");
    if (!broken && in_wait != nullptr && std::strcmp(in_wait, "1") == 0 && signal_number() != 0) {
        broken = true;
        raise(signal_number());
        errno = EINTR;
        return -1;
    }
    const pid_t reaped = next(pid, status, options);
    const char* witness = std::getenv("TAMSEL_FAULT_REAPED_FILE");
    if (reaped > 0 && witness != nullptr && signal_number() != 0) {
        if (std::FILE* file = std::fopen(witness, "a")) {
            std::fprintf(file, "%d\n", static_cast<int>(reaped));
            std::fclose(file);
        }
    }
    return reaped;
}
