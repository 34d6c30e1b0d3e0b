// Running the built tools and scripts from the tests, as a user would from a shell.
#pragma once

#include <string>
#include <vector>

// The words as exec takes them, ending in a null pointer; they point into `words`, which must
// outlive them. Made before a fork, so that the child only calls exec.
inline std::vector<char*> exec_arguments(std::vector<std::string>& words) {
    std::vector<char*> arguments;
    for (std::string& word : words) {
        arguments.push_back(word.data());
    }
    arguments.push_back(nullptr);
    return arguments;
}

struct ToolRun {
    int status = -1;  // the exit status, or -1 if the command did not exit normally
    int signal = 0;   // the signal that ended it, if one did
    std::string output;
    std::string errors;
};

// Runs the command with its arguments, each passed as it is, without DISPLAY or WAYLAND_DISPLAY in
// its environment (so that the tools start private X servers and no test's window shares a
// screen with another test's, or lands on the desktop that runs the tests); `scratch` keeps its
// output and errors.
ToolRun run_tool(const std::vector<std::string>& command, const std::string& scratch);

// The words that run the command as run_tool does: `env`, without either display, with the settings
// that the suite's build gives every tool, then the command itself.
std::vector<std::string> tool_command_words(const std::vector<std::string>& command);

// A tool started by start_tool that has not been waited for yet.
struct StartedTool {
    int pid = -1;
    std::string output_path;
    std::string errors_path;
};

// Starts the command as run_tool runs it, without waiting for it to end.
StartedTool start_tool(const std::vector<std::string>& command, const std::string& scratch);

// Waits up to `seconds` for the tool to end; past that it is killed and the status is -1.
ToolRun wait_for_tool(StartedTool& tool, int seconds);

// An empty folder of the test's own under the build tree, cleared from earlier runs.
std::string scratch_folder(const std::string& name);

// The names of the files in a folder, sorted.
std::vector<std::string> files_in(const std::string& folder);

// The bytes of a file; empty if it cannot be read.
std::string file_bytes(const std::string& path);
