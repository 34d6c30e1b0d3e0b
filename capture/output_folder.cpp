#include "capture/output_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
// The lock file of earlier versions, which locked a folder through a file in it.
const char earlier_lock_name[] = ".tamsel-capture.lock";
// In a hidden folder, while its files are moved into place: those that they replace.
const char earlier_folder[] = "earlier";
const char preview_name[] = "preview.png";
const char sheet_name[] = "contact-sheet.png";  // the longest name of the pictures

std::string cannot(const std::string& what, const std::string& path, int error_number) {
    return "cannot " + what + " " + ::quoted(path) + ": " + std::strerror(error_number);
}

// Why `path`, of a name that the capture writes, is not replaced.
std::string not_replaced(const std::string& path, const struct stat& status) {
    const char* const kind = S_ISDIR(status.st_mode)   ? "it is a folder, not a file"
                             : S_ISLNK(status.st_mode) ? "it is a symbolic link, not a file"
                                                       : "it is not a regular file";
    return "cannot replace " + ::quoted(path) + ": " + kind;
}

std::string folder_of(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool same_file(const struct stat& one, const struct stat& other) {
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr) {
        return names;
    }
    while (const dirent* entry = readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            names.emplace_back(entry->d_name);
        }
    }
    closedir(listing);
    return names;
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

// The lock file of a capture of an earlier version in the folder, 0 once it is not there (if a
// killed capture left it, it is removed), or EWOULDBLOCK while that capture holds it. It is
// removed while held, as that version did, so that one that opened it a moment before sees it
// gone; another user's in a sticky folder stays.
int take_earlier_lock_file(const std::string& folder) {
    const std::string path = folder + "/" + earlier_lock_name;
    const int lock = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (lock < 0) {
        return 0;
    }
    struct stat locked;
    struct stat named;
    int refused = 0;
    if (fstat(lock, &locked) == 0 && S_ISREG(locked.st_mode) && locked.st_size == 0) {
        if (flock(lock, LOCK_EX | LOCK_NB) != 0) {
            refused = errno == EWOULDBLOCK ? EWOULDBLOCK : 0;
        } else if (lstat(path.c_str(), &named) == 0 && same_file(locked, named)) {
            unlink(path.c_str());
        }
    }
    close(lock);
    return refused;
}

// The folder's lock, held while the capture runs: flock on the folder itself, open for reading.
// It needs no file in the folder, so that every user who may write there can take it (another
// user's lock file in a shared, sticky folder cannot be opened, nor created again), and it goes
// with the process that held it, however that ends. Close-on-exec, so that the X server that the
// capture starts does not hold it. On NFS a folder's flock is the client's own: it keeps out the
// captures of one machine. 0, or the number of the error that refused it (EWOULDBLOCK: another
// capture holds it; ENOENT: the folder is gone, or is not the one that was locked).
int lock_folder(OutputPlace& place) {
    const int lock = open(place.folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC);
    if (lock < 0) {
        return errno;
    }
    if (flock(lock, LOCK_EX | LOCK_NB) != 0) {
        const int refused = errno;
        close(lock);
        return refused;
    }
    // A capture that created the folder and failed removes it before it lets go: one that opened
    // it a moment before then holds a folder that has no name, and must find the folder anew.
    struct stat locked;
    struct stat named;
    if (fstat(lock, &locked) != 0 || stat(place.folder.c_str(), &named) != 0 ||
        !same_file(locked, named)) {
        close(lock);
        return ENOENT;
    }
    const int refused = take_earlier_lock_file(place.folder);
    if (refused != 0) {
        close(lock);
        return refused;
    }
    place.folder_lock = lock;
    return 0;
}

void unlock_folder(OutputPlace& place) {
    if (place.folder_lock >= 0) {
        close(place.folder_lock);
        place.folder_lock = -1;
    }
}

// Why the folder's lock was refused: another capture, or a folder that may not be read (so not
// opened for the lock), else what the system says of the path.
std::string lock_refusal(const OutputPlace& place, int refused, const std::string& what,
                         const std::string& path) {
    return refused == EWOULDBLOCK ? "another capture is writing into " + ::quoted(place.folder)
           : refused == EACCES    ? cannot("read the folder", place.folder, refused)
                                  : cannot(what, path, refused);
}

// Under the folder's lock no other capture is at work there, so every hidden folder is one that
// a killed capture (SIGKILL, a power cut) left: it holds only frames of an unfinished capture,
// unless that capture was killed while moving its files into place: then it holds the files
// that they replaced, and is left for the user.
void remove_abandoned_staging(const std::string& folder) {
    for (const std::string& name : names_in(folder)) {
        if (name.size() != staging_name_length ||
            name.compare(0, sizeof staging_prefix - 1, staging_prefix) != 0) {
            continue;
        }
        const std::string path = folder + "/" + name;
        struct stat status;
        if (lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
            lstat((path + "/" + earlier_folder).c_str(), &status) != 0) {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    }
}

// The place's hidden folder, once the longest path that the capture would use in it is known to
// fit: a file that `longest_name` replaces, moved aside at the end. 0, or the number of the error
// that refused it.
int make_staging(OutputPlace& place, const std::string& longest_name) {
    const std::size_t longest = place.folder.size() + 1 + staging_name_length + 1 +
                                (sizeof earlier_folder - 1) + 1 + longest_name.size();
    if (longest >= PATH_MAX) {
        return ENAMETOOLONG;
    }
    std::string path = place.folder + "/" + staging_prefix + "XXXXXX";
    if (mkdtemp(&path[0]) == nullptr) {
        return errno;
    }
    place.staging = path;
    return 0;
}

// The files moved aside are taken one by one, so that nothing but what was moved there goes.
void remove_staging(OutputPlace& place) {
    if (place.staging.empty()) {
        return;
    }
    const std::string earlier = place.staging + "/" + earlier_folder;
    for (const std::string& name : names_in(earlier)) {
        unlink((earlier + "/" + name).c_str());
    }
    if (rmdir(earlier.c_str()) == 0 || errno == ENOENT) {
        // On a lost display the process ends while the pipeline's threads may still write a
        // frame or two into the folder: again until it is gone, for a second at most.
        std::error_code error;
        for (int tries = 0;
             std::filesystem::remove_all(place.staging, error) == static_cast<std::uintmax_t>(-1) &&
             tries < 100;
             ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    place.staging.clear();
}

// Each name of the pictures that the capture writes is free or a regular file.
bool pictures_replaceable(const std::string& folder, int frames, int every, std::string& error) {
    for (const std::string& name : names_in(folder)) {
        bool written = name == preview_name || name == sheet_name;
        if (is_frame_name(name)) {
            const int number = std::atoi(name.c_str() + 6);
            written = number < frames && number % every == 0;
        }
        const std::string path = folder + "/" + name;
        struct stat status;
        if (written && lstat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
            error = not_replaced(path, status);
            return false;
        }
    }
    return true;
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

bool replaceable(const OutputPlace& place, const struct stat& status) {
    return S_ISREG(status.st_mode) || (place.replaces_links && S_ISLNK(status.st_mode));
}

// Moves what the place's files would replace, and its stale frames, into its hidden folder.
bool move_earlier_files_aside(OutputPlace& place, std::vector<Move>& moves, std::string& error) {
    std::vector<std::string> replaced;
    for (const std::string& name : place.names) {
        const std::string path = place.folder + "/" + name;
        struct stat status;
        if (lstat(path.c_str(), &status) == 0) {
            if (!replaceable(place, status)) {
                error = not_replaced(path, status);
                return false;
            }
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

// Gives a staged file the mode of the regular file that it replaces, and its owner and group
// where it can; changes only what differs, as each change is one more for the disk to take.
// 0, or the number of the error.
int take_mode(const OutputPlace& place, const std::string& name) {
    const std::string staged = place.staging + "/" + name;
    struct stat replaced;
    struct stat own;
    if (lstat((place.folder + "/" + name).c_str(), &replaced) != 0 || !S_ISREG(replaced.st_mode) ||
        lstat(staged.c_str(), &own) != 0) {
        return 0;
    }
    // A file of another owner keeps at least its group where the capture is of that group.
    if ((own.st_uid != replaced.st_uid || own.st_gid != replaced.st_gid) &&
        lchown(staged.c_str(), replaced.st_uid, replaced.st_gid) != 0 &&
        lchown(staged.c_str(), static_cast<uid_t>(-1), replaced.st_gid) != 0) {
        // Neither: the file keeps the capture's own owner and group.
    }
    // After the owner: a change of owner clears the set-ID bits, and these are not carried.
    if ((own.st_mode & 07777) != (replaced.st_mode & 0777) &&
        chmod(staged.c_str(), replaced.st_mode & 0777) != 0) {
        return errno;
    }
    return 0;
}

// Waits until the staged file is on the disk. 0, or the number of the error.
int sync_file(const OutputPlace& place, const std::string& name) {
    const int file =
        open((place.staging + "/" + name).c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (file < 0) {
        return errno;
    }
    const int refused = fsync(file) == 0 ? 0 : errno;
    close(file);
    return refused;
}

int sync_folder(const std::string& path) {
    const int folder = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC);
    if (folder < 0) {
        return errno;
    }
    const int synced = fsync(folder) == 0 ? 0 : errno;
    close(folder);
    return synced == EINVAL ? 0 : synced;  // a file system that cannot sync a folder
}

// Every staged file and its folder, and the folder where it goes, on the disk before any rename,
// so that a power cut after the renames cannot leave empty files where the earlier ones were.
// The files are synced from a few threads at once: the file system then commits many of them
// together, where one after another each could wait for a commit of its own.
bool write_out(OutputPlace* const* places, std::size_t count, std::string& error) {
    struct File {
        const OutputPlace* place;
        const std::string* name;
        int refused;
    };
    std::vector<File> files;
    for (std::size_t at = 0; at < count; ++at) {
        for (const std::string& name : places[at]->names) {
            files.push_back({places[at], &name, 0});
        }
    }
    for (const File& file : files) {
        const int refused = take_mode(*file.place, *file.name);
        if (refused != 0) {
            error = cannot("write", file.place->folder + "/" + *file.name, refused);
            return false;
        }
    }
    // The changes of mode all made first, the first fsync commits them all.
    const std::size_t threads = std::min<std::size_t>(8, files.size());
    std::vector<std::thread> syncing;
    for (std::size_t first = 0; first < threads; ++first) {
        syncing.emplace_back([&files, first, threads] {
            for (std::size_t at = first; at < files.size(); at += threads) {
                files[at].refused = sync_file(*files[at].place, *files[at].name);
            }
        });
    }
    for (std::thread& thread : syncing) {
        thread.join();
    }
    for (const File& file : files) {
        if (file.refused != 0) {
            error = cannot("write", file.place->folder + "/" + *file.name, file.refused);
            return false;
        }
    }
    for (std::size_t at = 0; at < count; ++at) {
        for (const std::string& folder : {places[at]->staging, places[at]->folder}) {
            const int refused = sync_folder(folder);
            if (refused != 0) {
                // The hidden folder is gone by the time the message shows: the user's is named.
                error = cannot("write to", places[at]->folder, refused);
                return false;
            }
        }
    }
    return true;
}

// The folder and its missing parents, made as mkdir -p makes them; each one made is noted.
bool make_folders(CaptureOutput& output, const std::string& folder, std::string& error) {
    // Each prefix that ends before a '/', then the whole path, as mkdir -p walks it.
    for (std::size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
        const std::string prefix = folder.substr(0, end);
        struct stat status;
        if (stat(prefix.c_str(), &status) != 0) {
            // A folder that another capture into the same new folder made a moment before is
            // taken as it is.
            const bool made = errno == ENOENT && mkdir(prefix.c_str(), 0777) == 0;
            if (made) {
                output.created_folders.push_back(prefix);
            }
            if ((!made && errno != EEXIST) || stat(prefix.c_str(), &status) != 0) {
                error = cannot("create the folder", prefix, errno);
                return false;
            }
        }
        if (!S_ISDIR(status.st_mode)) {
            const std::string kind =
                S_ISREG(status.st_mode) ? " is a file, not a folder" : " is not a folder";
            error = prefix == folder ? ::quoted(folder) + kind
                                     : "cannot create the folder " + ::quoted(folder) + ": " +
                                           ::quoted(prefix) + kind;
            return false;
        }
        if (end == std::string::npos) {
            break;
        }
    }
    return true;
}

}  // namespace

bool prepare_output_folder(CaptureOutput& output, const std::string& folder, int frames, int every,
                           std::string& error) {
    output.pictures = OutputPlace{};
    output.pictures.folder = folder;
    output.pictures.replaces_frames = true;
    // Again while the folder goes between its making and its lock: another capture that made it
    // and failed took it away.
    int refused_lock = ENOENT;
    for (int tries = 0; refused_lock == ENOENT && tries < 10; ++tries) {
        if (!make_folders(output, folder, error)) {
            return false;
        }
        refused_lock = lock_folder(output.pictures);
    }
    if (refused_lock != 0) {
        output.held_by_another = refused_lock == EWOULDBLOCK;
        error = lock_refusal(output.pictures, refused_lock, "write to", folder);
        return false;
    }
    if (!pictures_replaceable(folder, frames, every, error)) {
        return false;
    }
    remove_abandoned_staging(folder);
    const int refused = make_staging(output.pictures, sheet_name);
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
    output.video.replaces_links = true;
    struct stat status;
    if (lstat(path.c_str(), &status) == 0) {
        // Written over, as a new file in its place; a link goes, and what it names stays.
        struct stat named = status;
        if (S_ISLNK(status.st_mode) && stat(path.c_str(), &named) != 0) {
            named = status;
        }
        if (S_ISDIR(named.st_mode)) {
            error = cannot("write", path, EISDIR);
            return false;
        }
        if (!S_ISREG(named.st_mode) && !S_ISLNK(named.st_mode)) {
            error = not_replaced(path, status);
            return false;
        }
        if (S_ISREG(status.st_mode) && access(path.c_str(), W_OK) != 0) {
            error = cannot("write", path, errno);
            return false;
        }
    } else if (errno != ENOENT) {
        error = cannot("write", path, errno);
        return false;
    }
    struct stat folder;
    if (stat(output.video.folder.c_str(), &folder) != 0) {
        error = cannot("write", path, errno);
        return false;
    }
    if (!S_ISDIR(folder.st_mode)) {
        error = cannot("write", path, ENOTDIR);
        return false;
    }
    // Into the --out folder, the video is under the pictures' lock, and the hidden folders that
    // are there are the pictures' own or abandoned ones, already gone.
    struct stat pictures;
    const bool pictures_folder = !output.pictures.staging.empty() &&
                                 stat(output.pictures.folder.c_str(), &pictures) == 0 &&
                                 same_file(pictures, folder);
    if (!pictures_folder) {
        const int refused_lock = lock_folder(output.video);
        if (refused_lock != 0) {
            output.held_by_another = refused_lock == EWOULDBLOCK;
            error = lock_refusal(output.video, refused_lock, "write", path);
            return false;
        }
        remove_abandoned_staging(output.video.folder);
    }
    const int refused = make_staging(output.video, name_of(path));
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

void start_writing_out(const OutputPlace& place, const std::string& name) {
    const int file =
        open((place.staging + "/" + name).c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (file >= 0) {
        sync_file_range(file, 0, 0, SYNC_FILE_RANGE_WRITE);
        close(file);
    }
}

std::string staged_file(OutputPlace& place, const std::string& name) {
    place.names.push_back(name);
    return place.staging + "/" + name;
}

bool put_output_in_place(CaptureOutput& output, std::string& error) {
    OutputPlace* places[2];
    std::size_t count = 0;
    for (OutputPlace* place : {&output.pictures, &output.video}) {
        if (!place->staging.empty()) {
            places[count++] = place;
        }
    }
    if (!write_out(places, count, error)) {
        return false;
    }
    std::vector<Move> moves;
    bool moved = true;
    for (std::size_t at = 0; moved && at < count; ++at) {
        moved = move_earlier_files_aside(*places[at], moves, error);
    }
    for (std::size_t at = 0; moved && at < count; ++at) {
        const OutputPlace& place = *places[at];
        for (std::size_t name = 0; moved && name < place.names.size(); ++name) {
            moved = move(place.staging + "/" + place.names[name],
                         place.folder + "/" + place.names[name], moves, error);
        }
    }
    if (!moved) {
        // Back to the names they had a moment ago, last first: entries that the folders still
        // have room for. A file that cannot go back is named, and if it is in a hidden folder,
        // that folder is kept.
        for (auto undo = moves.rbegin(); undo != moves.rend(); ++undo) {
            if (rename(undo->to.c_str(), undo->from.c_str()) != 0) {
                error +=
                    "; " + cannot("put back", undo->from, errno) + ", it is " + ::quoted(undo->to);
                for (std::size_t at = 0; at < count; ++at) {
                    const std::string& staging = places[at]->staging;
                    if (!staging.empty() &&
                        undo->to.compare(0, staging.size() + 1, staging + "/") == 0) {
                        places[at]->staging.clear();
                    }
                }
            }
        }
        return false;
    }
    output.in_place = true;
    for (std::size_t at = 0; at < count; ++at) {
        OutputPlace& place = *places[at];
        const int refused = sync_folder(place.folder);  // the new names, on the disk
        if (refused == 0) {
            remove_staging(place);  // with the files that were replaced
            continue;
        }
        // Too late to undo: the files stay in place, and those that they replaced are kept, as
        // a power cut could yet bring back their names.
        std::string note = "the capture is in place, but its new names may not be on the disk: " +
                           cannot("sync", place.folder, refused);
        const std::string earlier = place.staging + "/" + earlier_folder;
        struct stat status;
        if (lstat(earlier.c_str(), &status) == 0) {
            note += "; the files that they replaced are kept in " + ::quoted(earlier);
            place.staging.clear();
        } else {
            remove_staging(place);
        }
        output.unsynced.push_back(note);
    }
    unlock_folder(output.pictures);
    unlock_folder(output.video);
    return true;
}

void discard_output(CaptureOutput& output) {
    if (!output.in_place) {
        remove_staging(output.pictures);
        remove_staging(output.video);
        // Still under the locks, so that no capture takes a folder that is about to go; and
        // none that another capture holds, which may not have made its hidden folder there yet.
        for (auto created = output.created_folders.rbegin();
             !output.held_by_another && created != output.created_folders.rend(); ++created) {
            rmdir(created->c_str());
        }
    }
    unlock_folder(output.pictures);
    unlock_folder(output.video);
    output.created_folders.clear();
}
