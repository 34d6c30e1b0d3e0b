// tamsel-capture ended before its last frame, by a signal, a full disk, a file size limit, a
// file it cannot write or a lost X server, in a folder and at a video path that held an earlier
// capture: every earlier file keeps its bytes, nothing of the run stays behind, a signal ends the
// process by itself after one line, and its X server is stopped.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/capture_faults.h"
#include "tests/tool_run.h"

namespace {

// Each file under the folder, by its path there, with its bytes; folders end in '/'. None if
// there is no folder.
std::map<std::string, std::string> contents(const std::string& folder) {
    std::map<std::string, std::string> found;
    std::error_code missing;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, missing)) {
        const std::string name = std::filesystem::relative(entry.path(), folder).string();
        found[entry.is_directory() ? name + "/" : name] =
            entry.is_directory() ? "" : file_bytes(entry.path().string());
    }
    return found;
}

// What changed from `before` to `after`, a line a path (the first ten): empty if nothing did.
std::string changes(const std::map<std::string, std::string>& before,
                    const std::map<std::string, std::string>& after) {
    std::vector<std::string> lines;
    for (const auto& [path, bytes] : before) {
        const auto now = after.find(path);
        if (now == after.end()) {
            lines.push_back("removed: " + path);
        } else if (now->second != bytes) {
            lines.push_back("changed: " + path);
        }
    }
    for (const auto& entry : after) {
        if (before.count(entry.first) == 0) {
            lines.push_back("left behind: " + entry.first);
        }
    }
    std::string text;
    for (std::size_t at = 0; at < lines.size() && at < 10; ++at) {
        text += lines[at] + "\n";
    }
    if (lines.size() > 10) {
        text += "and " + std::to_string(lines.size() - 10) + " more\n";
    }
    return text;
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

// The capture's hidden folder in `out`, once `name` is written in it; empty if that does not
// happen within `seconds` or the tool ends first.
std::string wait_for_staged_file(const std::string& out, const std::string& name, int pid,
                                 int seconds) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < give_up && alive(pid)) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(out, error)) {
            const std::string folder = entry.path().string();
            if (entry.path().filename().string().rfind(".tamsel-capture.", 0) == 0 &&
                std::filesystem::exists(folder + "/" + name)) {
                return folder;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "";
}

std::vector<std::string> hidden_folders_in(const std::string& folder) {
    std::vector<std::string> found;
    for (const std::string& name : files_in(folder)) {
        if (name.rfind(".tamsel-capture.", 0) == 0) {
            found.push_back(name);
        }
    }
    return found;
}

// An earlier capture with files of other names beside it, in a folder of the test's own (ctest
// runs the tests at once), made once and copied for each case.
std::string earlier_capture(const std::string& test) {
    const std::string made = scratch_folder("endings/" + test + "-earlier");
    const ToolRun run =
        run_tool({TAMSEL_CAPTURE, "--out", made + "/shots", "--video", made + "/clip.mp4", "--size",
                  "160x120", "--frames", "30", "--seed", "5"},
                 made);
    EXPECT_EQ(run.status, 0) << run.errors;
    std::ofstream(made + "/shots/notes.txt") << "kept";
    std::ofstream(made + "/shots/frame-99999.png") << "not of this capture";
    return made;
}

// As the messages name it: "SIG" and the C library's abbreviation.
std::string name_of_signal(int number) {
    return std::string("SIG") + sigabbrev_np(number);
}

enum class Ending { Signal, FullDisk, FileSizeLimit, UnwritableFrame, LostDisplay };

struct EndingCase {
    const char* name;
    Ending ending;
    int signal;            // that a Signal ending sends, and that ends the tool
    const char* after;     // the file of the run's own that is written before the ending comes
    const char* messages;  // what the tool writes to standard error, as a regular expression
};

const char* const stop_line =
    "tamsel-capture: stopped by SIG[A-Z]+ at frame ([0-9]+) of 100000; nothing was changed\n";
// Whichever output reaches the limit first: a picture, or the video's next frame.
const char* const write_failure =
    "tamsel-capture: cannot write '[^']*': (cannot write a frame: )?(No space left on device|"
    "File too large)\n";

const EndingCase ending_cases[] = {
    {"SIGINT, early", Ending::Signal, SIGINT, "frame-00010.png", stop_line},
    {"SIGINT, late", Ending::Signal, SIGINT, "frame-02000.png", stop_line},
    {"SIGTERM, early", Ending::Signal, SIGTERM, "frame-00010.png", stop_line},
    {"SIGTERM, late", Ending::Signal, SIGTERM, "frame-02000.png", stop_line},
    {"SIGHUP, early", Ending::Signal, SIGHUP, "frame-00010.png", stop_line},
    {"SIGHUP, late", Ending::Signal, SIGHUP, "frame-02000.png", stop_line},
    // A tmpfs of 1.2 MB, where root may mount one; else the row is left out.
    {"a full disk", Ending::FullDisk, 0, nullptr, write_failure},
    {"a file size limit of 1 MB", Ending::FileSizeLimit, 0, nullptr, write_failure},
    // Frame 5000 cannot be written: a folder of that name stands in its place.
    {"a frame that cannot be written", Ending::UnwritableFrame, 0, "frame-00010.png",
     "tamsel-capture: cannot write '[^']*/shots/frame-05000.png': Is a directory\n"},
    // Its X server killed mid-capture.
    {"a lost display", Ending::LostDisplay, 0, "frame-00010.png",
     "tamsel-capture: lost the connection to the display ':[0-9]+'\n"},
};

TEST(CaptureTool, AnEndingBeforeTheLastFrameLeavesEveryEarlierFileAsItWas) {
    const std::string earlier = earlier_capture("table");
    int index = 0;
    for (const EndingCase& ending : ending_cases) {
        SCOPED_TRACE(ending.name);
        const std::string name = "endings/" + std::to_string(index++);
        const std::string data = std::string(TAMSEL_SCRATCH_DIR) + "/" + name + "/data";
        umount2(data.c_str(), MNT_DETACH);  // a disk left by a run that crashed
        const std::string scratch = scratch_folder(name);
        std::filesystem::create_directories(data);
        if (ending.ending == Ending::FullDisk &&
            (geteuid() != 0 || mount("tmpfs", data.c_str(), "tmpfs", 0, "size=1200k") != 0)) {
            std::printf("[  NOTE    ] left out: cannot mount a tmpfs\n");
            continue;
        }
        std::filesystem::copy(earlier + "/shots", data + "/shots");
        std::filesystem::copy(earlier + "/clip.mp4", data + "/clip.mp4");
        const std::map<std::string, std::string> before = contents(data);

        std::vector<std::string> command = {
            TAMSEL_CAPTURE, "--out",   data + "/shots", "--video", data + "/clip.mp4",
            "--size",       "160x120", "--frames",      "100000"};
        if (ending.ending == Ending::FileSizeLimit) {
            command.insert(command.begin(), {"prlimit", "--fsize=1000000"});
        }
        StartedTool tool = start_tool(command, scratch);
        std::string staging;
        if (ending.after != nullptr) {
            staging = wait_for_staged_file(data + "/shots", ending.after, tool.pid, 120);
        }
        const std::vector<int> servers = children_named(tool.pid, "Xvfb");
        if (ending.ending == Ending::Signal) {
            kill(tool.pid, ending.signal);
        } else if (ending.ending == Ending::UnwritableFrame && !staging.empty()) {
            std::filesystem::create_directory(staging + "/frame-05000.png");
        } else if (ending.ending == Ending::LostDisplay) {
            for (const int server : servers) {
                kill(server, SIGKILL);
            }
        }
        const ToolRun run = wait_for_tool(tool, 120);
        const std::map<std::string, std::string> after = contents(data);
        if (ending.ending == Ending::FullDisk) {
            umount2(data.c_str(), MNT_DETACH);
        }
        ASSERT_TRUE(ending.after == nullptr || !staging.empty())
            << ending.after << " not written within two minutes: " << run.errors;

        EXPECT_EQ(run.output, "");
        std::smatch found;
        EXPECT_TRUE(std::regex_match(run.errors, found, std::regex(ending.messages))) << run.errors;
        if (ending.ending == Ending::Signal) {
            EXPECT_EQ(run.errors.rfind(
                          "tamsel-capture: stopped by " + name_of_signal(ending.signal) + " ", 0),
                      0u)
                << "names the signal that came: " << run.errors;
            EXPECT_EQ(run.signal, ending.signal) << "ended by the signal itself";
            EXPECT_EQ(run.status, -1);
            EXPECT_GT(found.size() > 1 ? std::atoi(found[1].str().c_str()) : 0,
                      std::atoi(ending.after + 6))
                << "the frame it stopped at";
        } else {
            EXPECT_EQ(run.signal, 0);
            EXPECT_EQ(run.status, 1);
        }
        EXPECT_EQ(changes(before, after), "");
        for (const int server : servers) {
            EXPECT_FALSE(alive(server)) << "X server " << server << " still runs";
        }
    }
}

TEST(CaptureTool, ASignalStopsACaptureIntoANewFolderAndRemovesTheFolder) {
    const std::string scratch = scratch_folder("endings/new-folder");
    const std::string out = scratch + "/data/new/shots";
    StartedTool tool = start_tool({TAMSEL_CAPTURE, "--out", out, "--video", scratch + "/data/c.gif",
                                   "--size", "160x120", "--frames", "100000"},
                                  scratch);
    const bool capturing = !wait_for_staged_file(out, "frame-00010.png", tool.pid, 120).empty();
    kill(tool.pid, SIGINT);
    const ToolRun run = wait_for_tool(tool, 120);
    ASSERT_TRUE(capturing) << run.errors;
    EXPECT_EQ(run.signal, SIGINT);
    EXPECT_TRUE(std::regex_match(run.errors, std::regex(stop_line))) << run.errors;
    EXPECT_EQ(files_in(scratch), std::vector<std::string>{}) << "the folders it created, removed";
}

// A signal that whoever starts the capture ignores is ignored by the capture too: a hangup
// under nohup, an interrupt for a job that a non-interactive shell starts with `&`.
struct IgnoredSignalCase {
    const char* name;
    std::vector<std::string> starter;  // the words before the capture's command
    int ignored;
};

const IgnoredSignalCase ignored_signal_cases[] = {
    {"SIGHUP under nohup", {"nohup"}, SIGHUP},
    {"SIGINT ignored by the shell", {"sh", "-c", "trap '' INT; exec \"$@\"", "sh"}, SIGINT},
    {"SIGTERM ignored by the shell", {"sh", "-c", "trap '' TERM; exec \"$@\"", "sh"}, SIGTERM},
};

TEST(CaptureTool, ASignalIgnoredWhenItStartsLetsTheCaptureGoOn) {
    int index = 0;
    for (const IgnoredSignalCase& ignored : ignored_signal_cases) {
        SCOPED_TRACE(ignored.name);
        const std::string scratch = scratch_folder("endings/ignored-" + std::to_string(index++));
        const std::string out = scratch + "/shots";
        std::vector<std::string> command = ignored.starter;
        command.insert(command.end(),
                       {TAMSEL_CAPTURE, "--out", out, "--size", "160x120", "--frames", "100000"});
        StartedTool tool = start_tool(command, scratch);
        const bool capturing = !wait_for_staged_file(out, "frame-00010.png", tool.pid, 120).empty();
        kill(tool.pid, ignored.ignored);
        const bool went_on = !wait_for_staged_file(out, "frame-00200.png", tool.pid, 120).empty();
        const int ending = ignored.ignored == SIGTERM ? SIGINT : SIGTERM;
        kill(tool.pid, ending);
        const ToolRun run = wait_for_tool(tool, 120);
        ASSERT_TRUE(capturing) << run.errors;
        EXPECT_TRUE(went_on) << "ended by the ignored signal";
        EXPECT_EQ(run.signal, ending);
        EXPECT_TRUE(std::regex_match(run.errors, std::regex(stop_line))) << run.errors;
    }
}

struct LateStopCase {
    const char* name;
    int signal;
    const char* fault;  // where the preload brings the signal
};

// All after the last frame has been written: as the contact sheet is written, and during the wait
// for the capture's own X server to end, which the signal breaks.
const LateStopCase late_stop_cases[] = {
    {"SIGTERM as the contact sheet is written", SIGTERM,
     "TAMSEL_FAULT_SIGNAL_AT_FILE=contact-sheet.png"},
    {"SIGINT as the contact sheet is written", SIGINT,
     "TAMSEL_FAULT_SIGNAL_AT_FILE=contact-sheet.png"},
    {"SIGHUP in the wait for the X server", SIGHUP, "TAMSEL_FAULT_SIGNAL_IN_WAIT=1"},
    {"SIGTERM in the wait for the X server", SIGTERM, "TAMSEL_FAULT_SIGNAL_IN_WAIT=1"},
};

TEST(CaptureTool, AStopAfterTheLastFrameLetsTheCaptureFinishAndStillEndsByTheSignal) {
    const std::string scratch = scratch_folder("endings/late");
    const std::vector<std::string> arguments = {"--size", "160x120", "--frames",
                                                "300",    "--seed",  "3"};
    std::vector<std::string> whole = {TAMSEL_CAPTURE, "--out", scratch + "/whole/shots", "--video",
                                      scratch + "/whole/clip.mp4"};
    whole.insert(whole.end(), arguments.begin(), arguments.end());
    const ToolRun reference = run_tool(whole, scratch);
    ASSERT_EQ(reference.status, 0) << reference.errors;
    const std::map<std::string, std::string> complete = contents(scratch + "/whole");

    int index = 0;
    for (const LateStopCase& late : late_stop_cases) {
        SCOPED_TRACE(late.name);
        const std::string data = scratch + "/" + std::to_string(index++);
        const std::string reaped = data + "-reaped";
        std::vector<std::string> command =
            with_faults({"TAMSEL_FAULT_SIGNAL=" + std::to_string(late.signal), late.fault,
                         "TAMSEL_FAULT_REAPED_FILE=" + reaped});
        command.insert(command.end(),
                       {TAMSEL_CAPTURE, "--out", data + "/shots", "--video", data + "/clip.mp4"});
        command.insert(command.end(), arguments.begin(), arguments.end());
        StartedTool tool = start_tool(command, scratch);
        const bool capturing =
            !wait_for_staged_file(data + "/shots", "frame-00010.png", tool.pid, 120).empty();
        const std::vector<int> servers = children_named(tool.pid, "Xvfb");
        const ToolRun run = wait_for_tool(tool, 120);
        ASSERT_TRUE(capturing) << run.errors;
        EXPECT_EQ(run.errors, "tamsel-capture: stopped by " + name_of_signal(late.signal) +
                                  " after the last frame; the capture is complete\n");
        EXPECT_EQ(run.signal, late.signal) << "ended by the signal itself";
        EXPECT_EQ(changes(complete, contents(data)), "") << "the whole capture, in place";
        ASSERT_EQ(servers.size(), 1u);
        EXPECT_EQ(file_bytes(reaped), std::to_string(servers[0]) + "\n")
            << "its X server waited for to the end";
    }
}

// SIGKILL leaves the hidden folder behind; the next capture there removes it, as no running
// capture holds it, unless it holds earlier files (its capture was killed while moving its files
// into place), and writes its own set.
TEST(CaptureTool, TheNextCaptureRemovesWhatAKilledOneLeftOfItsOwn) {
    const std::string scratch = scratch_folder("endings/killed");
    const std::string out = scratch + "/shots";
    const std::string earlier = earlier_capture("killed");
    std::filesystem::copy(earlier + "/shots", out);
    const std::string moving = out + "/.tamsel-capture.Ab12Cd";
    std::filesystem::create_directories(moving + "/earlier");
    std::ofstream(moving + "/earlier/frame-00003.png") << "earlier bytes";

    StartedTool tool = start_tool(
        {TAMSEL_CAPTURE, "--out", out, "--size", "160x120", "--frames", "100000"}, scratch);
    const std::string staging = wait_for_staged_file(out, "frame-00010.png", tool.pid, 120);
    kill(tool.pid, SIGKILL);
    wait_for_tool(tool, 120);
    ASSERT_NE(staging, "");
    ASSERT_TRUE(std::filesystem::exists(staging));

    const ToolRun next = run_tool(
        {TAMSEL_CAPTURE, "--out", out, "--size", "160x120", "--frames", "4", "--seed", "5"},
        scratch);
    ASSERT_EQ(next.status, 0) << next.errors;
    EXPECT_FALSE(std::filesystem::exists(staging));
    EXPECT_EQ(hidden_folders_in(out), std::vector<std::string>{".tamsel-capture.Ab12Cd"});
    EXPECT_EQ(file_bytes(moving + "/earlier/frame-00003.png"), "earlier bytes");
    EXPECT_EQ(files_in(out),
              (std::vector<std::string>{".tamsel-capture.Ab12Cd", "contact-sheet.png",
                                        "frame-00000.png", "frame-00001.png", "frame-00002.png",
                                        "frame-00003.png", "notes.txt", "preview.png"}));
    EXPECT_EQ(file_bytes(out + "/frame-00002.png"), file_bytes(earlier + "/shots/frame-00002.png"))
        << "the same seed and size as the earlier capture";
}

// Xvfb notes a SIGTERM in its handler and may not look at the note before a sleep of minutes: an
// X server that misses the first SIGTERM must not keep the capture from ending.
TEST(CaptureTool, EndsWhenItsXServerMissesTheFirstSigterm) {
    const std::string scratch = scratch_folder("missed-sigterm");
    const std::string bin = scratch + "/bin";
    std::filesystem::create_directories(bin);
    const std::string real_server = "/usr/bin/Xvfb";
    {
        std::ofstream wrapper(bin + "/Xvfb");
        wrapper << "#!/bin/sh\n"
                   "trap 'trap \"kill \\$server\" TERM' TERM\n"
                << real_server << " \"$@\" &\n"
                << "server=$!\n"
                   "while kill -0 $server 2>/dev/null; do wait $server; done\n";
    }
    std::filesystem::permissions(bin + "/Xvfb", std::filesystem::perms::owner_all);
    const std::string path = "PATH=" + bin + ":" + std::getenv("PATH");
    StartedTool tool = start_tool({"env", path, TAMSEL_CAPTURE, "--out", scratch + "/shots",
                                   "--size", "32x32", "--frames", "2", "--quiet"},
                                  scratch);
    const ToolRun run = wait_for_tool(tool, 60);
    EXPECT_EQ(run.status, 0) << "still waiting for its X server after a minute: " << run.errors;
    EXPECT_TRUE(std::filesystem::exists(scratch + "/shots/frame-00001.png"));
}

// The preload's witness of the disk: its lines, in order.
std::vector<std::string> lines_of(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string folder_of(const std::string& path) {
    return path.substr(0, path.rfind('/'));
}

bool in_hidden_folder(const std::string& path) {
    const std::string folder = folder_of(path);
    return folder.compare(folder.rfind('/') + 1, 16, ".tamsel-capture.") == 0;
}

// Every file of the run is on the disk, synced and not only started there, before the first name
// is moved, as are its hidden folder and the folder where it goes: a power cut after the moves
// cannot leave empty files. The folders are synced again once the names are moved.
TEST(CaptureTool, EveryFileIsOnTheDiskBeforeAnyNameIsMoved) {
    const std::string scratch = scratch_folder("endings/disk-order");
    const std::string data = std::filesystem::canonical(scratch).string() + "/data";
    const std::string earlier = earlier_capture("disk-order");
    std::filesystem::copy(earlier, data, std::filesystem::copy_options::recursive);
    const std::string log = scratch + "/disk.log";
    std::vector<std::string> command = with_faults({"TAMSEL_FAULT_DISK_LOG=" + log});
    command.insert(command.end(),
                   {TAMSEL_CAPTURE, "--out", data + "/shots", "--video", data + "/clip.mp4",
                    "--size", "160x120", "--frames", "30", "--seed", "6"});
    const ToolRun run = run_tool(command, scratch);
    ASSERT_EQ(run.status, 0) << run.errors;

    const std::vector<std::string> lines = lines_of(log);
    std::size_t first_rename = lines.size();
    std::size_t last_rename = 0;
    for (std::size_t at = 0; at < lines.size(); ++at) {
        if (lines[at].rfind("rename ", 0) == 0) {
            first_rename = std::min(first_rename, at);
            last_rename = at;
        }
    }
    ASSERT_LT(first_rename, lines.size()) << "no rename seen";
    const std::vector<std::string> before(lines.begin(), lines.begin() + first_rename);
    const std::vector<std::string> after(lines.begin() + last_rename + 1, lines.end());
    const auto synced = [](const std::vector<std::string>& calls, const std::string& path) {
        return std::find(calls.begin(), calls.end(), "fsync " + path) != calls.end() ||
               std::find(calls.begin(), calls.end(), "fdatasync " + path) != calls.end();
    };
    int moved_in = 0;
    std::vector<std::string> hidden;
    for (std::size_t at = first_rename; at <= last_rename; ++at) {
        std::istringstream words(lines[at]);
        std::string call;
        std::string from;
        std::string to;
        words >> call >> from >> to;
        if (call != "rename" || !in_hidden_folder(from) || in_hidden_folder(to)) {
            continue;  // an earlier file moved aside
        }
        ++moved_in;
        EXPECT_TRUE(synced(before, from)) << from << " renamed before it was synced";
        if (std::find(hidden.begin(), hidden.end(), folder_of(from)) == hidden.end()) {
            hidden.push_back(folder_of(from));
        }
    }
    EXPECT_EQ(moved_in, 30 + 3) << "the frames, the sheet, the preview and the video";
    ASSERT_EQ(hidden.size(), 2u);
    for (const std::string& folder : hidden) {
        EXPECT_TRUE(synced(before, folder)) << folder;
    }
    for (const std::string& folder : {data + "/shots", data}) {
        EXPECT_TRUE(synced(before, folder)) << folder << ", before the moves";
        EXPECT_TRUE(synced(after, folder)) << folder << ", after the moves";
    }
}

// A folder's sync that fails: before the moves, the run fails and changes nothing, and the
// message names the user's folder, not the hidden one that is gone by then; after the moves,
// the files stay in place, the line says that their names may not be on the disk, the files
// that they replaced are kept, and the status is 1.
TEST(CaptureTool, AFolderSyncThatFailsIsSaidAndEndsInStatusOne) {
    const std::string earlier = earlier_capture("folder-sync");
    const std::vector<std::string> arguments = {"--size", "160x120", "--frames",
                                                "30",     "--seed",  "6"};
    const std::string scratch = scratch_folder("endings/folder-sync");
    std::vector<std::string> whole = {TAMSEL_CAPTURE, "--out", scratch + "/whole/shots", "--video",
                                      scratch + "/whole/clip.mp4"};
    whole.insert(whole.end(), arguments.begin(), arguments.end());
    ASSERT_EQ(run_tool(whole, scratch).status, 0);
    const std::map<std::string, std::string> complete = contents(scratch + "/whole");

    for (const bool after_moves : {false, true}) {
        SCOPED_TRACE(after_moves ? "after the moves" : "a hidden folder's, before the moves");
        const std::string data = scratch + (after_moves ? "/after" : "/before");
        std::filesystem::copy(earlier, data, std::filesystem::copy_options::recursive);
        const std::map<std::string, std::string> before = contents(data);
        std::vector<std::string> command =
            with_faults({std::string("TAMSEL_FAULT_FOLDER_SYNC_EIO=") +
                         (after_moves ? "after-renames" : "hidden")});
        command.insert(command.end(),
                       {TAMSEL_CAPTURE, "--out", data + "/shots", "--video", data + "/clip.mp4"});
        command.insert(command.end(), arguments.begin(), arguments.end());
        const ToolRun run = run_tool(command, scratch);
        const std::map<std::string, std::string> now = contents(data);
        EXPECT_EQ(run.status, 1);
        if (!after_moves) {
            EXPECT_EQ(run.errors,
                      "tamsel-capture: cannot write to '" + data + "/shots': Input/output error\n");
            EXPECT_EQ(changes(before, now), "");
            continue;
        }
        const std::string kept_in = "; the files that they replaced are kept in '";
        const std::string pattern =
            "tamsel-capture: the capture is in place, but its new names may not be on the disk: "
            "cannot sync '" +
            data + "/shots': Input/output error" + kept_in + data +
            "/shots/(\\.tamsel-capture\\.[A-Za-z0-9]{6})/earlier'\n"
            "tamsel-capture: the capture is in place, but its new names may not be on the disk: "
            "cannot sync '" +
            data + "': Input/output error" + kept_in + data +
            "/(\\.tamsel-capture\\.[A-Za-z0-9]{6})/earlier'\n";
        std::smatch found;
        ASSERT_TRUE(std::regex_match(run.errors, found, std::regex(pattern))) << run.errors;
        for (const auto& [path, bytes] : complete) {
            EXPECT_EQ(now.count(path) != 0 ? now.at(path) : "(missing)", bytes) << path;
        }
        for (const auto& [path, bytes] : before) {
            const std::string name = path.substr(path.rfind('/') + 1);
            const std::string aside = path.rfind("shots/", 0) == 0
                                          ? "shots/" + found[1].str() + "/earlier/" + name
                                          : found[2].str() + "/earlier/" + name;
            const bool replaced = complete.count(path) != 0 || name == "frame-99999.png";
            if (bytes.empty() && path.back() == '/') {
                continue;  // a folder
            }
            EXPECT_EQ(now.count(replaced ? aside : path) != 0 ? now.at(replaced ? aside : path)
                                                              : "(missing)",
                      bytes)
                << path << (replaced ? " kept at " + aside : "");
        }
    }
}

}  // namespace
