/*
 * Commands run here in one of two ways: run_tool builds a shell line and blocks until it ends,
 * while start_tool forks, execs the same words and leaves the child to wait_for_tool. Both go
 * through env, which drops the display variables and applies the settings of tool_environment, and
 * both send the streams to run.out and run.err in the scratch folder. Those files are read back
 * into a ToolRun and then deleted, so runs that overlap need scratch folders of their own.
 */
#include "tests/tool_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tool_environment.h"

namespace {

// Single quotes keep every character literal except the quote itself, so each one closes the
// string, adds an escaped quote and opens it again: it's becomes 'it'\''s'. An empty word becomes
// '' and still counts as an argument.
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
    std::string line = "env -u DISPLAY -u WAYLAND_DISPLAY";
    // The settings must stand before the command, since env runs the first word that is not an
    // assignment.
    for (const char* const* setting = tool_environment; *setting != nullptr; ++setting) {
        line += " " + shell_quoted(*setting);
    }
    for (const std::string& word : command) {
        line += " " + shell_quoted(word);
    }
    line += " >" + shell_quoted(output_path) + " 2>" + shell_quoted(errors_path) + " </dev/null";
    const int wait_status = std::system(line.c_str());
    ToolRun run;
    // The wait status is that of the shell that std::system starts: an exit with 3 gives status 3
    // and signal 0, an end by signal 9 gives -1 and 9.
    run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    run.signal = WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0;
    run.output = file_bytes(output_path);
    run.errors = file_bytes(errors_path);
    std::filesystem::remove(output_path);
    std::filesystem::remove(errors_path);
    return run;
}

std::vector<std::string> tool_command_words(const std::vector<std::string>& command) {
    std::vector<std::string> words = {"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY"};
    for (const char* const* setting = tool_environment; *setting != nullptr; ++setting) {
        // No quoting here: these words go to exec as they are, without a shell to take them apart.
        words.emplace_back(*setting);
    }
    words.insert(words.end(), command.begin(), command.end());
    return words;
}

StartedTool start_tool(const std::vector<std::string>& command, const std::string& scratch) {
    StartedTool tool;
    tool.output_path = scratch + "/run.out";
    tool.errors_path = scratch + "/run.err";
    std::vector<std::string> words = tool_command_words(command);
    std::vector<char*> arguments = exec_arguments(words);
    const pid_t pid = fork();
    if (pid == 0) {
        const int input = open("/dev/null", O_RDONLY);
        const int output = open(tool.output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int errors = open(tool.errors_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(input, STDIN_FILENO);
        dup2(output, STDOUT_FILENO);
        dup2(errors, STDERR_FILENO);
        execvp("env", arguments.data());
        // Reached only if execvp fails, with the code a shell gives for a command not found. _exit
        // leaves out the exit handlers and the buffered output that the child inherited from the
        // test process.
        _exit(127);
    }
    // env replaces itself with the command, so this pid becomes the tool's own and a signal sent
    // to it reaches the tool.
    tool.pid = pid;
    return tool;
}

ToolRun wait_for_tool(StartedTool& tool, int seconds) {
    ToolRun run;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int wait_status = 0;
    // WNOHANG returns 0 while the tool still runs, so the loop looks about every 10 ms and leaves
    // with the status filled in once the tool has ended.
    while (waitpid(tool.pid, &wait_status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > give_up) {
            kill(tool.pid, SIGKILL);
            // The killed child must still be reaped, or it would stay a zombie. Its real status is
            // then replaced by -1, so a timeout reads as status -1 with signal 0, unlike a tool
            // that some other signal ended.
            waitpid(tool.pid, &wait_status, 0);
            wait_status = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    run.status = wait_status != -1 && WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    run.signal = wait_status != -1 && WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0;
    run.output = file_bytes(tool.output_path);
    run.errors = file_bytes(tool.errors_path);
    std::filesystem::remove(tool.output_path);
    std::filesystem::remove(tool.errors_path);
    // Once reaped, the number may be given to another process, so it is not kept.
    tool.pid = -1;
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
    // With the error code passed, a folder that cannot be opened gives an empty list instead of an
    // exception. Subfolders are listed by name but not entered.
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
