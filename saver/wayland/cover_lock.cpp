#include "saver/wayland/cover_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The lock file's name for a Wayland display: its socket's name as the runtime folder holds it,
// with every byte but letters, digits, '.', '-' and '_' written as %XX, so that no name can
// reach outside the folder; a name too long for a file, as a hash of it.
std::string cover_lock_name(std::string display, const std::string& runtime_dir) {
    if (display.compare(0, runtime_dir.size() + 1, runtime_dir + "/") == 0) {
        display.erase(0, runtime_dir.size() + 1);
    }
    std::string escaped;
    for (const unsigned char byte : display) {
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
            (byte >= '0' && byte <= '9') || byte == '.' || byte == '-' || byte == '_') {
            escaped += static_cast<char>(byte);
        } else {
            char code[4];
            std::snprintf(code, sizeof code, "%%%02X", byte);
            escaped += code;
        }
    }
    if (escaped.size() > 200) {
        // FNV-1a, 64 bits.
        std::uint64_t hash = 14695981039346656037u;
        for (const unsigned char byte : display) {
            hash = (hash ^ byte) * 1099511628211u;
        }
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
        escaped = hex;
    }
    return "tamsel-saver-cover-" + escaped + ".lock";
}

}  // namespace

bool first_cover_of_display(int& lock) {
    lock = -1;
    const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
    const char* display = std::getenv("WAYLAND_DISPLAY");
    if (runtime_dir == nullptr || runtime_dir[0] != '/' || display == nullptr ||
        display[0] == '\0') {
        return true;
    }
    const int folder = open(runtime_dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat folder_status = {};
    if (folder < 0) {
        return true;
    }
    if (fstat(folder, &folder_status) != 0 || folder_status.st_uid != geteuid() ||
        (folder_status.st_mode & 077) != 0) {
        close(folder);
        return true;
    }
    const std::string name = cover_lock_name(display, runtime_dir);
    const int file =
        openat(folder, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    close(folder);
    struct stat file_status = {};
    if (file < 0) {
        return true;
    }
    if (fstat(file, &file_status) != 0 || !S_ISREG(file_status.st_mode) ||
        file_status.st_uid != geteuid()) {
        close(file);
        return true;
    }
    if (flock(file, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        close(file);
        return !held;
    }
    lock = file;
    return true;
}
