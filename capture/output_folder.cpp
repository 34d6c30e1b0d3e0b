#include "capture/output_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>
#include <unordered_set>

#include "command_line/arguments.h"

namespace {

const char staging_prefix[] = ".tamsel-capture.";
const std::size_t staging_name_length = sizeof staging_prefix - 1 + 6;  // mkdtemp's XXXXXX
// In a hidden folder, while its files are moved into place: those that they replace.
const char earlier_folder[] = "earlier";

std::string cannot(const std::string& what, const std::string& path, int error_number) {
    return "cannot " + what + " " + ::quoted(path) + ": " + std::strerror(error_number);
}

std::string folder_of(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr) {
        return names;
    }
    while (const dirent* entry = readdir(listing)) {
        names.emplace_back(entry->d_name);
    }
    closedir(listing);
    return names;
}

// A capture that was killed (SIGKILL, a power cut) cannot remove its hidden folder. Each running
// capture holds a lock on its own, so one that nobody holds is abandoned, and holds only frames of
// an unfinished capture, unless that capture was killed while moving its files into place: then
// it holds the files that they replaced, and is left for the user.
void remove_abandoned_staging(const std::string& folder) {
    for (const std::string& name : names_in(folder)) {
        if (name.size() != staging_name_length ||
            name.compare(0, sizeof staging_prefix - 1, staging_prefix) != 0) {
            continue;
        }
        const std::string path = folder + "/" + name;
        const int lock = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (lock < 0) {
            continue;
        }
        struct stat status;
        if (flock(lock, LOCK_EX | LOCK_NB) == 0 &&
            fstatat(lock, earlier_folder, &status, AT_SYMLINK_NOFOLLOW) != 0) {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
        close(lock);
    }
}

// The place's hidden folder, locked; 0, or the number of the error that refused it.
int make_staging(OutputPlace& place) {
    remove_abandoned_staging(place.folder);
    // Another capture starting in the same folder may take a new one for abandoned in the moment
    // before it is locked, and remove it: then a new one again.
    for (int tries = 0; tries < 3; ++tries) {
        std::string path = place.folder + "/" + staging_prefix + "XXXXXX";
        if (mkdtemp(&path[0]) == nullptr) {
            return errno;
        }
        const int lock = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (lock < 0 || flock(lock, LOCK_EX | LOCK_NB) != 0) {
            const int refused = errno;
            if (lock >= 0) {
                close(lock);
            }
            rmdir(path.c_str());
            return refused;
        }
        struct stat locked;
        struct stat named;
        if (fstat(lock, &locked) == 0 && stat(path.c_str(), &named) == 0 &&
            locked.st_ino == named.st_ino && locked.st_dev == named.st_dev) {
            place.staging = path;
            place.staging_lock = lock;
            return 0;
        }
        close(lock);
    }
    return EAGAIN;
}

void remove_staging(OutputPlace& place) {
    if (place.staging_lock >= 0) {
        close(place.staging_lock);
        place.staging_lock = -1;
    }
    if (!place.staging.empty()) {
        // On a lost display the process ends while the pipeline's threads may still write a
        // frame or two into the folder: again until it is gone, for a second at most.
        std::error_code error;
        for (int tries = 0;
             std::filesystem::remove_all(place.staging, error) == static_cast<std::uintmax_t>(-1) &&
             tries < 100;
             ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        place.staging.clear();
    }
}

struct Move {
    std::string from;
    std::string to;
};

// Renames, noting the move so that it can be undone; false with `error` if refused.
bool move(const std::string& from, const std::string& to, std::vector<Move>& moves,
          std::string& error) {
    if (rename(from.c_str(), to.c_str()) != 0) {
        error = cannot("put the capture in place at", to, errno);
        return false;
    }
    moves.push_back({from, to});
    return true;
}

// Exactly of the tool's naming of frames: frame-NNNNN.png.
bool is_frame_name(const std::string& name) {
    static const char pattern[] = "frame-#####.png";
    if (name.size() != sizeof pattern - 1) {
        return false;
    }
    for (std::size_t at = 0; at < name.size(); ++at) {
        const bool digit = name[at] >= '0' && name[at] <= '9';
        if (pattern[at] == '#' ? !digit : name[at] != pattern[at]) {
            return false;
        }
    }
    return true;
}

// Moves what the place's files would replace, and its stale frames, into its hidden folder.
bool move_earlier_files_aside(OutputPlace& place, std::vector<Move>& moves, std::string& error) {
    std::vector<std::string> replaced;
    for (const std::string& name : place.names) {
        struct stat status;
        if (lstat((place.folder + "/" + name).c_str(), &status) == 0) {
            replaced.push_back(name);
        }
    }
    if (place.replaces_frames) {
        const std::unordered_set<std::string> written(place.names.begin(), place.names.end());
        for (const std::string& name : names_in(place.folder)) {
            struct stat status;
            if (is_frame_name(name) && written.count(name) == 0 &&
                lstat((place.folder + "/" + name).c_str(), &status) == 0 &&
                S_ISREG(status.st_mode)) {
                replaced.push_back(name);
            }
        }
    }
    if (replaced.empty()) {
        return true;
    }
    const std::string earlier = place.staging + "/" + earlier_folder;
    if (mkdir(earlier.c_str(), 0700) != 0) {
        error = cannot("put the capture in place at", place.folder, errno);
        return false;
    }
    for (const std::string& name : replaced) {
        if (!move(place.folder + "/" + name, earlier + "/" + name, moves, error)) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool prepare_output_folder(CaptureOutput& output, const std::string& folder, std::string& error) {
    output.pictures = OutputPlace{};
    output.pictures.folder = folder;
    output.pictures.replaces_frames = true;
    // Each prefix that ends before a '/', then the whole path, as mkdir -p walks it.
    for (std::size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
        const std::string prefix = folder.substr(0, end);
        struct stat status;
        if (stat(prefix.c_str(), &status) != 0) {
            if (errno != ENOENT || mkdir(prefix.c_str(), 0777) != 0) {
                error = cannot("create the folder", prefix, errno);
                return false;
            }
            output.created_folders.push_back(prefix);
        } else if (!S_ISDIR(status.st_mode)) {
            error = cannot("create the folder", folder, ENOTDIR);
            return false;
        }
        if (end == std::string::npos) {
            break;
        }
    }
    const int refused = make_staging(output.pictures);
    if (refused != 0) {
        error = cannot("write to", folder, refused);
        return false;
    }
    return true;
}

bool prepare_video_file(CaptureOutput& output, const std::string& path, std::string& staged,
                        std::string& error) {
    output.video = OutputPlace{};
    output.video.folder = folder_of(path);
    struct stat status;
    if (stat(path.c_str(), &status) == 0) {
        // Written over, as a new file in its place.
        if (S_ISDIR(status.st_mode)) {
            error = cannot("write", path, EISDIR);
            return false;
        }
        if (access(path.c_str(), W_OK) != 0) {
            error = cannot("write", path, errno);
            return false;
        }
    } else if (errno != ENOENT) {
        error = cannot("write", path, errno);
        return false;
    }
    if (stat(output.video.folder.c_str(), &status) != 0) {
        error = cannot("write", path, errno);
        return false;
    }
    if (!S_ISDIR(status.st_mode)) {
        error = cannot("write", path, ENOTDIR);
        return false;
    }
    const int refused = make_staging(output.video);
    if (refused != 0) {
        error = cannot("write", path, refused);
        return false;
    }
    staged = staged_file(output.video, name_of(path));
    const int file = open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (file < 0) {
        error = cannot("write", path, errno);
        return false;
    }
    close(file);
    return true;
}

std::string staged_file(OutputPlace& place, const std::string& name) {
    place.names.push_back(name);
    return place.staging + "/" + name;
}

bool put_output_in_place(CaptureOutput& output, std::string& error) {
    OutputPlace* const places[] = {&output.pictures, &output.video};
    std::vector<Move> moves;
    bool moved = true;
    for (OutputPlace* place : places) {
        moved = moved && (place->staging.empty() || move_earlier_files_aside(*place, moves, error));
    }
    for (OutputPlace* place : places) {
        for (std::size_t at = 0; moved && !place->staging.empty() && at < place->names.size();
             ++at) {
            const std::string& name = place->names[at];
            moved = move(place->staging + "/" + name, place->folder + "/" + name, moves, error);
        }
    }
    if (!moved) {
        // Back to the names they had a moment ago: entries that the folders still have room for.
        bool restored = true;
        for (auto undo = moves.rbegin(); undo != moves.rend(); ++undo) {
            restored = rename(undo->to.c_str(), undo->from.c_str()) == 0 && restored;
        }
        if (!restored) {
            // Earlier files that could not go back are still in the hidden folders: kept there.
            for (OutputPlace* place : places) {
                if (!place->staging.empty()) {
                    error += "; earlier files may be in " +
                             ::quoted(place->staging + "/" + earlier_folder);
                    close(place->staging_lock);
                    place->staging_lock = -1;
                    place->staging.clear();
                }
            }
        }
        return false;
    }
    output.in_place = true;
    for (OutputPlace* place : places) {
        remove_staging(*place);  // with the files that were replaced
    }
    return true;
}

void discard_output(CaptureOutput& output) {
    if (output.in_place) {
        return;
    }
    remove_staging(output.pictures);
    remove_staging(output.video);
    for (auto created = output.created_folders.rbegin(); created != output.created_folders.rend();
         ++created) {
        rmdir(created->c_str());
    }
    output.created_folders.clear();
}
