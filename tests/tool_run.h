// Running the built tools and scripts from the tests, as a user would from a shell.
#pragma once

#include <string>
#include <vector>

struct ToolRun {
    int status = -1;  // the exit status, or -1 if the command did not exit normally
    std::string output;
    std::string errors;
};

// Runs the command with its arguments, each passed as it is, without DISPLAY in its environment
// (so that the tools start private X servers and no test's window shares a screen with another
// test's); `scratch` keeps its output and errors.
ToolRun run_tool(const std::vector<std::string>& command, const std::string& scratch);

// An empty folder of the test's own under the build tree, cleared from earlier runs.
std::string scratch_folder(const std::string& name);

// The names of the files in a folder, sorted.
std::vector<std::string> files_in(const std::string& folder);

// The bytes of a file; empty if it cannot be read.
std::string file_bytes(const std::string& path);
