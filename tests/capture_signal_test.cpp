// tamsel-capture interrupted mid-capture: each signal ends it with its own status, and nothing
// that the run wrote stays behind, while what was there before does; its X server is stopped.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/tool_run.h"

namespace {

struct Interruption {
    int signal;
    const char* name;
    int status;
};

const Interruption interruptions[] = {
    {SIGINT, "SIGINT", 130},
    {SIGTERM, "SIGTERM", 143},
    {SIGHUP, "SIGHUP", 129},
};

// Each file under the folder, by its path there, with its bytes; folders end in '/'.
std::map<std::string, std::string> contents(const std::string& folder) {
    std::map<std::string, std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string name = std::filesystem::relative(entry.path(), folder).string();
        found[entry.is_directory() ? name + "/" : name] =
            entry.is_directory() ? "" : file_bytes(entry.path().string());
    }
    return found;
}

// A process's command name and parent, from /proc; false once it is gone (or a zombie).
bool process_status(int pid, std::string& name, int& parent) {
    std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat_file, line)) {
        return false;
    }
    const std::string::size_type open = line.find('(');
    const std::string::size_type close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 >= line.size()) {
        return false;
    }
    name = line.substr(open + 1, close - open - 1);
    const char state = line[close + 2];
    parent = std::atoi(line.c_str() + close + 4);
    return state != 'Z';
}

std::vector<int> children_named(int parent, const std::string& name) {
    std::vector<int> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string pid_text = entry.path().filename().string();
        if (pid_text.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::string child_name;
        int child_parent = 0;
        const int pid = std::atoi(pid_text.c_str());
        if (process_status(pid, child_name, child_parent) && child_parent == parent &&
            child_name == name) {
            children.push_back(pid);
        }
    }
    return children;
}

bool alive(int pid) {
    std::string name;
    int parent = 0;
    return process_status(pid, name, parent);
}

bool wait_for_file(const std::string& path, int seconds) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!std::filesystem::exists(path)) {
        if (std::chrono::steady_clock::now() > give_up) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(CaptureTool, ASignalMidCaptureEndsItWithItsStatusAndLeavesNothingOfTheRun) {
    for (const Interruption& interruption : interruptions) {
        for (const bool folder_existed : {false, true}) {
            SCOPED_TRACE(std::string(interruption.name) +
                         (folder_existed ? ", into a folder that held other files"
                                         : ", into a folder that the run creates"));
            const std::string scratch = scratch_folder(std::string("signals/") + interruption.name +
                                                       (folder_existed ? "-existing" : "-new"));
            const std::string data = scratch + "/data";
            std::filesystem::create_directories(data);
            const std::string out = folder_existed ? data + "/shots" : data + "/new/shots";
            if (folder_existed) {
                std::filesystem::create_directories(out);
                std::ofstream(out + "/notes.txt") << "kept";
                std::ofstream(out + "/frame-99999.png") << "not this run's";
            }
            const std::string video = (folder_existed ? out : data) + "/clip.mp4";
            const std::map<std::string, std::string> before = contents(data);

            StartedTool tool = start_tool({TAMSEL_CAPTURE, "--out", out, "--video", video, "--size",
                                           "160x120", "--frames", "100000"},
                                          scratch);
            const bool capturing = wait_for_file(out + "/frame-00010.png", 120);
            const std::vector<int> servers = children_named(tool.pid, "Xvfb");
            kill(tool.pid, interruption.signal);
            const ToolRun run = wait_for_tool(tool, 120);
            ASSERT_TRUE(capturing) << "no frame 10 within two minutes: " << run.errors;

            EXPECT_EQ(run.status, interruption.status);
            EXPECT_EQ(run.output, "");
            EXPECT_EQ(run.errors, "");
            EXPECT_EQ(contents(data), before);
            EXPECT_EQ(servers.size(), 1u) << "the capture's private X server";
            for (const int server : servers) {
                EXPECT_FALSE(alive(server)) << "X server " << server << " still runs";
            }
        }
    }
}

}  // namespace
