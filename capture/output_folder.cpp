#include "capture/output_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

std::string cannot(const std::string& what, const std::string& path, int error_number) {
    return "cannot " + what + " '" + path + "': " + std::strerror(error_number);
}

}  // namespace

bool prepare_output_folder(const std::string& path, OutputFolder& folder, std::string& error) {
    folder = OutputFolder{};
    folder.path = path;
    // Each prefix that ends before a '/', then the whole path, as mkdir -p walks it.
    for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        const std::string prefix = path.substr(0, end);
        struct stat status;
        if (stat(prefix.c_str(), &status) != 0) {
            if (errno != ENOENT || mkdir(prefix.c_str(), 0777) != 0) {
                error = cannot("create the folder", prefix, errno);
                remove_output(folder);
                return false;
            }
            folder.created_folders.push_back(prefix);
        } else if (!S_ISDIR(status.st_mode)) {
            error = cannot("create the folder", path, ENOTDIR);
            remove_output(folder);
            return false;
        }
        if (end == std::string::npos) {
            break;
        }
    }
    if (access(path.c_str(), W_OK | X_OK) != 0) {
        error = cannot("write to", path, errno);
        remove_output(folder);
        return false;
    }
    return true;
}

bool can_write_file(const std::string& path, std::string& error) {
    struct stat status;
    if (stat(path.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) {
            error = cannot("write", path, EISDIR);
            return false;
        }
        if (access(path.c_str(), W_OK) != 0) {
            error = cannot("write", path, errno);
            return false;
        }
        return true;
    }
    if (errno != ENOENT) {
        error = cannot("write", path, errno);
        return false;
    }
    const std::string::size_type slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    if (stat(folder.c_str(), &status) != 0) {
        error = cannot("write", path, errno);
        return false;
    }
    if (!S_ISDIR(status.st_mode)) {
        error = cannot("write", path, ENOTDIR);
        return false;
    }
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        error = cannot("write", path, errno);
        return false;
    }
    return true;
}

void note_written_file(OutputFolder& folder, const std::string& path) {
    folder.written_files.push_back(path);
}

std::string output_file(OutputFolder& folder, const std::string& name) {
    std::string file = folder.path + "/" + name;
    folder.written_files.push_back(file);
    return file;
}

void remove_output(OutputFolder& folder) {
    for (const std::string& file : folder.written_files) {
        std::remove(file.c_str());
    }
    folder.written_files.clear();
    for (auto created = folder.created_folders.rbegin(); created != folder.created_folders.rend();
         ++created) {
        rmdir(created->c_str());
    }
    folder.created_folders.clear();
}
