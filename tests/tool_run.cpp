#include "tests/tool_run.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tool_environment.h"

namespace {

std::string shell_quoted(const std::string& word) {
    std::string quoted = "'";
    for (char character : word) {
        quoted += character == '\'' ? std::string("'\\''") : std::string(1, character);
    }
    return quoted + "'";
}

}  // namespace

ToolRun run_tool(const std::vector<std::string>& command, const std::string& scratch) {
    const std::string output_path = scratch + "/run.out";
    const std::string errors_path = scratch + "/run.err";
    std::string line = "env -u DISPLAY";
    for (const char* const* setting = tool_environment; *setting != nullptr; ++setting) {
        line += " " + shell_quoted(*setting);
    }
    for (const std::string& word : command) {
        line += " " + shell_quoted(word);
    }
    line += " >" + shell_quoted(output_path) + " 2>" + shell_quoted(errors_path) + " </dev/null";
    const int wait_status = std::system(line.c_str());
    ToolRun run;
    run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    run.output = file_bytes(output_path);
    run.errors = file_bytes(errors_path);
    std::filesystem::remove(output_path);
    std::filesystem::remove(errors_path);
    return run;
}

std::string scratch_folder(const std::string& name) {
    const std::filesystem::path folder = std::filesystem::path(TAMSEL_SCRATCH_DIR) / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder.string();
}

std::vector<std::string> files_in(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string file_bytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}
