// Preloaded into the real tamsel-capture by its tests, to bring a signal or an error at a moment
// that a test cannot hit from outside (in the capture only, not in the programs that it starts).
// Each is off unless set in the environment:
//   TAMSEL_FAULT_SIGNAL            the signal's number
//   TAMSEL_FAULT_SIGNAL_AT_FILE    a file's name: the signal comes as a file of that name is opened
//   TAMSEL_FAULT_SIGNAL_IN_WAIT    if 1: the signal comes during the first wait for a child
//                                  process, which it breaks (EINTR), as a signal does that has a
//                                  handler
//   TAMSEL_FAULT_REAPED_FILE       not a fault but a witness: each child process that a wait
//                                  reaps is written to this file, its pid a line
//   TAMSEL_FAULT_FOLDER_SYNC_EIO   `hidden`: fsync of a capture's hidden folder fails with EIO;
//                                  `after-renames`: fsync of any folder after the first rename
//   TAMSEL_FAULT_FOLDER_SYNC_MS    a slow disk: each fsync of a folder takes this many
//                                  milliseconds more
//   TAMSEL_FAULT_DISK_LOG          a witness: each fsync, fdatasync, sync_file_range and rename
//                                  is written to this file, a line each: "fsync PATH",
//                                  "fdatasync PATH", "sync_file_range PATH" or "rename FROM TO"
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Only in the capture itself: the X server that it starts inherits the preload.
bool in_capture() {
    return std::strcmp(program_invocation_short_name, "tamsel-capture") == 0;
}

int signal_number() {
    if (!in_capture()) {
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

// The path that a descriptor was opened by; empty if it cannot be read.
std::string path_of(int descriptor) {
    char path[PATH_MAX + 1];
    const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
    const ssize_t length = readlink(link.c_str(), path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

// One line of the disk's witness, in one write, so that the lines of threads do not mix.
void note_disk_call(const std::string& line) {
    const char* witness = std::getenv("TAMSEL_FAULT_DISK_LOG");
    if (witness == nullptr || !in_capture()) {
        return;
    }
    const int file = open(witness, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (file >= 0) {
        const std::string text = line + "\n";
        if (write(file, text.data(), text.size()) < 0) {
            // A witness that cannot write shows as a missing line.
        }
        close(file);
    }
}

std::atomic<bool> renamed{false};  // once the capture has renamed a file

// Whether the folder fsync of `descriptor` is to fail, as TAMSEL_FAULT_FOLDER_SYNC_EIO says;
// first, the wait of a slow disk, as TAMSEL_FAULT_FOLDER_SYNC_MS says.
bool folder_sync_fails(int descriptor) {
    struct stat status;
    if (!in_capture() || fstat(descriptor, &status) != 0 || !S_ISDIR(status.st_mode)) {
        return false;
    }
    if (const char* slow = std::getenv("TAMSEL_FAULT_FOLDER_SYNC_MS")) {
        usleep(static_cast<useconds_t>(std::atoi(slow)) * 1000);
    }
    const char* fault = std::getenv("TAMSEL_FAULT_FOLDER_SYNC_EIO");
    if (fault == nullptr) {
        return false;
    }
    if (std::strcmp(fault, "after-renames") == 0) {
        return renamed;
    }
    const std::string path = path_of(descriptor);
    const std::string::size_type slash = path.rfind('/');
    return std::strcmp(fault, "hidden") == 0 && slash != std::string::npos &&
           path.compare(slash + 1, 16, ".tamsel-capture.") == 0;
}

}  // namespace

extern "C" int fsync(int descriptor) {
    static const auto next = next_definition<int (*)(int)>("fsync");
    note_disk_call("fsync " + path_of(descriptor));
    if (folder_sync_fails(descriptor)) {
        errno = EIO;
        return -1;
    }
    return next(descriptor);
}

extern "C" int fdatasync(int descriptor) {
    static const auto next = next_definition<int (*)(int)>("fdatasync");
    note_disk_call("fdatasync " + path_of(descriptor));
    return next(descriptor);
}

extern "C" int sync_file_range(int descriptor, off64_t offset, off64_t bytes, unsigned int flags) {
    static const auto next =
        next_definition<int (*)(int, off64_t, off64_t, unsigned int)>("sync_file_range");
    note_disk_call("sync_file_range " + path_of(descriptor));
    return next(descriptor, offset, bytes, flags);
}

extern "C" int rename(const char* from, const char* to) {
    static const auto next = next_definition<int (*)(const char*, const char*)>("rename");
    note_disk_call(std::string("rename ") + from + " " + to);
    if (in_capture()) {
        renamed = true;
    }
    return next(from, to);
}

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
