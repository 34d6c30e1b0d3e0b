// tamsel-capture's outputs among what a folder already holds: only regular files of its own names
// are replaced, and they keep their modes; a folder is one capture's at a time; paths too long
// for the end of the run, and names that would break a message's line, show at the start.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/capture_faults.h"
#include "tests/tool_run.h"

namespace {

// A capture of six small frames, every one kept: one cycle, the same whatever the seed, and two
// frames of the seed's first camera path.
std::vector<std::string> small_capture(const std::vector<std::string>& outputs,
                                       const std::string& seed = "5") {
    std::vector<std::string> command = {TAMSEL_CAPTURE};
    command.insert(command.end(), outputs.begin(), outputs.end());
    command.insert(command.end(),
                   {"--size", "48x32", "--fps", "1", "--frames", "6", "--seed", seed});
    return command;
}

const std::vector<std::string> small_set = {
    "contact-sheet.png", "frame-00000.png", "frame-00001.png", "frame-00002.png",
    "frame-00003.png",   "frame-00004.png", "frame-00005.png", "preview.png"};

std::vector<std::string> with(std::vector<std::string> names,
                              const std::vector<std::string>& more) {
    names.insert(names.end(), more.begin(), more.end());
    std::sort(names.begin(), names.end());
    return names;
}

// Of a process that runs: the paths that its open file descriptors name.
std::vector<std::string> open_paths(int pid) {
    std::vector<std::string> paths;
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        std::error_code unreadable;
        paths.push_back(std::filesystem::read_symlink(entry.path(), unreadable).string());
    }
    return paths;
}

// The X servers that a process started: its children named Xvfb.
std::vector<int> x_servers_of(int parent) {
    std::vector<int> servers;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat_file(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat_file, line)) {
            continue;
        }
        const std::string::size_type close = line.rfind(')');
        if (close != std::string::npos && close + 4 < line.size() &&
            line.find("(Xvfb)") != std::string::npos &&
            std::atoi(line.c_str() + close + 4) == parent) {
            servers.push_back(std::atoi(entry.path().filename().c_str()));
        }
    }
    return servers;
}

// Once the capture `pid` has staged its tenth frame in a hidden folder of `out`: true; false if
// it ends first or takes two minutes.
bool capturing(const std::string& out, int pid) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (std::chrono::steady_clock::now() < give_up && kill(pid, 0) == 0) {
        for (const std::string& name : files_in(out)) {
            if (name.rfind(".tamsel-capture.", 0) == 0 &&
                std::filesystem::exists(out + "/" + name + "/frame-00010.png")) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// What stands in the --out folder under a name that the capture writes, and what the capture
// answers: only a regular file is replaced; anything else refuses the run before its first
// frame, and nothing changes.
struct TakenName {
    const char* name;
    const char* kind;  // "folder" (with a file in it) or "link" (to a file beside it)
    std::vector<std::string> options;
};

const TakenName taken_names[] = {
    {"preview.png", "folder", {}},     {"contact-sheet.png", "folder", {}},
    {"frame-00003.png", "folder", {}}, {"frame-00002.png", "folder", {"--every", "2"}},
    {"frame-00000.png", "link", {}},   {"preview.png", "link", {}},
};

TEST(CaptureOutputs, ANameOfTheCaptureTakenByAnythingButAFileRefusesTheRunBeforeItsFirstFrame) {
    int index = 0;
    for (const TakenName& taken : taken_names) {
        SCOPED_TRACE(std::string(taken.name) + " as a " + taken.kind);
        const std::string scratch = scratch_folder("outputs/taken/" + std::to_string(index++));
        const std::string out = scratch + "/out";
        std::filesystem::create_directories(out);
        std::ofstream(out + "/notes.txt") << "notes";
        const std::string path = out + "/" + taken.name;
        std::string kind_text;
        if (std::string(taken.kind) == "folder") {
            std::filesystem::create_directory(path);
            std::ofstream(path + "/notes.txt") << "inside";
            kind_text = "it is a folder, not a file";
        } else {
            std::filesystem::create_symlink("notes.txt", path);
            kind_text = "it is a symbolic link, not a file";
        }
        std::vector<std::string> outputs = {"--out", out};
        outputs.insert(outputs.end(), taken.options.begin(), taken.options.end());

        const ToolRun run = run_tool(small_capture(outputs), scratch);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.errors,
                  "tamsel-capture: --out: cannot replace '" + path + "': " + kind_text + "\n");
        EXPECT_EQ(files_in(out), with({"notes.txt"}, {taken.name}));
        EXPECT_EQ(file_bytes(out + "/notes.txt"), "notes");
        if (std::string(taken.kind) == "folder") {
            EXPECT_EQ(files_in(path), std::vector<std::string>{"notes.txt"});
            EXPECT_EQ(file_bytes(path + "/notes.txt"), "inside");
        } else {
            EXPECT_TRUE(std::filesystem::is_symlink(path));
        }
    }
}

// Stale frames are regular files named exactly frame-NNNNN.png: a folder of such a name that the
// capture does not write (one past its last frame, 00006, or further on), and near names, stay
// as they were.
TEST(CaptureOutputs, OnlyRegularFilesNamedExactlyLikeAFrameGoAsStaleFrames) {
    const std::string scratch = scratch_folder("outputs/stale");
    const std::string out = scratch + "/out";
    for (const char* folder : {"frame-00006.png", "frame-00007.png"}) {
        std::filesystem::create_directories(out + "/" + folder);
        std::ofstream(out + "/" + folder + "/notes.txt") << "inside";
    }
    const std::vector<std::string> kept = {"frame-0000a.png", "frame-0007.png", "frame-00007.PNG",
                                           "frame-00008.png~"};
    for (const std::string& name : kept) {
        std::ofstream(out + "/" + name) << "kept";
    }
    std::ofstream(out + "/frame-00009.png") << "a stale frame";
    std::filesystem::create_symlink("frame-0000a.png", out + "/frame-00010.png");

    const ToolRun run = run_tool(small_capture({"--out", out}), scratch);
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(
        files_in(out),
        with(small_set, with(kept, {"frame-00006.png", "frame-00007.png", "frame-00010.png"})));
    for (const std::string& name : kept) {
        EXPECT_EQ(file_bytes(out + "/" + name), "kept") << name;
    }
    EXPECT_EQ(file_bytes(out + "/frame-00006.png/notes.txt"), "inside");
    EXPECT_EQ(file_bytes(out + "/frame-00007.png/notes.txt"), "inside");
    EXPECT_TRUE(std::filesystem::is_symlink(out + "/frame-00010.png"));
}

TEST(CaptureOutputs, AFileThatReplacesAnotherKeepsItsModeOwnerAndGroup) {
    const std::string scratch = scratch_folder("outputs/modes");
    const std::string out = scratch + "/out";
    const std::string clip = scratch + "/clip.mp4";
    ASSERT_EQ(run_tool(small_capture({"--out", out, "--video", clip}), scratch).status, 0);
    const struct {
        std::string path;
        mode_t mode;
    } files[] = {{out + "/frame-00000.png", 0600},
                 {out + "/frame-00003.png", 0640},
                 {out + "/preview.png", 0604},
                 {out + "/contact-sheet.png", 0660},
                 {clip, 0600},
                 {out + "/frame-00001.png", 0400}};
    // Root can give a file away: then the owner stays too; a user keeps the group of its own.
    const uid_t owner = geteuid() == 0 ? 65534 : geteuid();
    const gid_t group = geteuid() == 0 ? 65534 : getegid();
    for (const auto& file : files) {
        ASSERT_EQ(chown(file.path.c_str(), owner, group), 0) << file.path;
        ASSERT_EQ(chmod(file.path.c_str(), file.mode), 0) << file.path;
    }
    const std::string earlier = file_bytes(out + "/frame-00005.png");

    const ToolRun run = run_tool(small_capture({"--out", out, "--video", clip}, "6"), scratch);
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_FALSE(file_bytes(out + "/frame-00005.png") == earlier) << "the new seed's frames";
    for (const auto& file : files) {
        struct stat status;
        ASSERT_EQ(stat(file.path.c_str(), &status), 0) << file.path;
        EXPECT_EQ(status.st_mode & 07777, file.mode) << file.path;
        EXPECT_EQ(status.st_uid, owner) << file.path;
        EXPECT_EQ(status.st_gid, group) << file.path;
    }
    struct stat fresh;
    ASSERT_EQ(stat((out + "/frame-00002.png").c_str(), &fresh), 0);
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(fresh.st_mode & 07777, 0666 & ~mask) << "a file whose mode was left as it was";
}

// The video's path as the user named it: a link there is replaced by the video, and the file
// that it named keeps its bytes.
TEST(CaptureOutputs, AVideoAtASymbolicLinkReplacesTheLinkAndLeavesWhatItNamed) {
    const std::string scratch = scratch_folder("outputs/video-link");
    std::ofstream(scratch + "/target.mp4") << "the link's file";
    std::filesystem::create_symlink("target.mp4", scratch + "/clip.mp4");
    const ToolRun run = run_tool(small_capture({"--video", scratch + "/clip.mp4"}), scratch);
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_FALSE(std::filesystem::is_symlink(scratch + "/clip.mp4"));
    EXPECT_GT(std::filesystem::file_size(scratch + "/clip.mp4"), 100u);
    EXPECT_EQ(file_bytes(scratch + "/target.mp4"), "the link's file");
    EXPECT_EQ(files_in(scratch), (std::vector<std::string>{"clip.mp4", "target.mp4"}));
}

// While one capture writes into a folder, a second one into it, for its pictures or its video,
// is refused in one line before its first frame; the first goes on and its lock is its own, not
// its X server's.
TEST(CaptureOutputs, ASecondCaptureIntoAFolderInUseIsRefusedAtItsStart) {
    const std::string scratch = scratch_folder("outputs/in-use");
    const std::string out = scratch + "/out";
    StartedTool first = start_tool(
        {TAMSEL_CAPTURE, "--out", out, "--size", "160x120", "--frames", "100000"}, scratch);
    const bool started = capturing(out, first.pid);
    const std::vector<int> servers = x_servers_of(first.pid);
    const std::vector<std::string> held = open_paths(first.pid);
    std::vector<std::vector<std::string>> held_by_servers;
    for (const int server : servers) {
        held_by_servers.push_back(open_paths(server));
    }

    const std::string other = scratch_folder("outputs/in-use-other");
    const ToolRun pictures = run_tool(small_capture({"--out", out}), other);
    const ToolRun video = run_tool(small_capture({"--video", out + "/clip.mp4"}), other);
    const std::vector<std::string> during = files_in(out);
    kill(first.pid, SIGTERM);
    const ToolRun ended = wait_for_tool(first, 120);
    ASSERT_TRUE(started) << ended.errors;

    EXPECT_EQ(pictures.status, 2);
    EXPECT_EQ(pictures.errors,
              "tamsel-capture: --out: another capture is writing into '" + out + "'\n");
    EXPECT_EQ(video.status, 2);
    EXPECT_EQ(video.errors,
              "tamsel-capture: --video: another capture is writing into '" + out + "'\n");
    EXPECT_EQ(during.size(), 1u) << "the first capture's hidden folder, and no lock file";
    EXPECT_NE(std::find(held.begin(), held.end(), out), held.end()) << "the capture holds it";
    ASSERT_EQ(servers.size(), 1u);
    for (const std::vector<std::string>& paths : held_by_servers) {
        for (const std::string& path : paths) {
            EXPECT_EQ(path.rfind(out, 0), std::string::npos) << "the X server holds " << path;
        }
    }
    EXPECT_EQ(ended.signal, SIGTERM) << ended.errors;
    EXPECT_FALSE(std::filesystem::exists(out)) << "the folder it created, removed";
}

// The lock leaves no file among the user's: a killed capture leaves only its hidden folder, and
// the next capture takes the folder, removes that, and writes its pictures and its video into
// that one folder under the one lock.
TEST(CaptureOutputs, AKilledCapturesLockGoesWithItAndLeavesNoFile) {
    const std::string scratch = scratch_folder("outputs/lock-file");
    const std::string out = scratch + "/out";
    StartedTool killed = start_tool(
        {TAMSEL_CAPTURE, "--out", out, "--size", "160x120", "--frames", "100000"}, scratch);
    const bool started = capturing(out, killed.pid);
    kill(killed.pid, SIGKILL);
    wait_for_tool(killed, 120);
    ASSERT_TRUE(started);
    const std::vector<std::string> left = files_in(out);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].rfind(".tamsel-capture.", 0), 0u) << left[0];

    const ToolRun next =
        run_tool(small_capture({"--out", out, "--video", out + "/clip.mp4"}), scratch);
    ASSERT_EQ(next.status, 0) << next.errors;
    EXPECT_EQ(files_in(out), with(small_set, {"clip.mp4"}));
}

// Earlier versions locked a folder through an empty file `.tamsel-capture.lock` in it, removed as
// they ended: while a capture of theirs holds one, the folder is in use; one that a killed capture
// left goes with the next capture; a file of that name with something in it is not theirs, and
// stays.
TEST(CaptureOutputs, AnEarlierVersionsLockFileHoldsTheFolderWhileHeldAndGoesOnceItIsNot) {
    const std::string scratch = scratch_folder("outputs/earlier-lock");
    const std::string out = scratch + "/out";
    const std::string lock_file = out + "/.tamsel-capture.lock";
    std::filesystem::create_directories(out);
    std::ofstream(lock_file).close();
    const int held = open(lock_file.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    const ToolRun refused = run_tool(small_capture({"--out", out}), scratch);
    close(held);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.errors,
              "tamsel-capture: --out: another capture is writing into '" + out + "'\n");
    EXPECT_EQ(files_in(out), std::vector<std::string>{".tamsel-capture.lock"});

    const ToolRun next = run_tool(small_capture({"--out", out}), scratch);
    ASSERT_EQ(next.status, 0) << next.errors;
    EXPECT_EQ(files_in(out), small_set) << "the lock file that no capture held, removed";

    std::ofstream(lock_file) << "notes";
    const ToolRun after = run_tool(small_capture({"--out", out}), scratch);
    ASSERT_EQ(after.status, 0) << after.errors;
    EXPECT_EQ(file_bytes(lock_file), "notes");
}

// The words that run a command as the user nobody, for a test that runs as root.
std::vector<std::string> as_nobody(const std::vector<std::string>& command) {
    std::vector<std::string> words = {"setpriv", "--reuid=nobody", "--regid=nogroup",
                                      "--clear-groups"};
    words.insert(words.end(), command.begin(), command.end());
    return words;
}

// In a folder that every user may write (sticky, as /tmp is), one user's capture shuts out
// another's only while it runs, with the line that says so; killed, it blocks no one. The hidden
// folder that it left is its user's, which the other may not remove: the next capture of its own
// user removes it.
TEST(CaptureOutputs, InASharedFolderOneUsersCaptureShutsOutAnothersOnlyWhileItRuns) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, to run captures as two users";
    }
    const std::string scratch = scratch_folder("outputs/shared");
    const std::string shared = scratch + "/shared";
    std::filesystem::create_directories(shared);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    StartedTool roots = start_tool(
        {TAMSEL_CAPTURE, "--out", shared, "--size", "160x120", "--frames", "100000"}, scratch);
    const bool started = capturing(shared, roots.pid);
    const std::string other = scratch_folder("outputs/shared-other");
    const ToolRun pictures = run_tool(as_nobody(small_capture({"--out", shared})), other);
    const ToolRun video = run_tool(as_nobody(small_capture({"--video", shared + "/c.mp4"})), other);
    kill(roots.pid, SIGKILL);
    wait_for_tool(roots, 120);
    ASSERT_TRUE(started);
    EXPECT_EQ(pictures.status, 2);
    EXPECT_EQ(pictures.errors,
              "tamsel-capture: --out: another capture is writing into '" + shared + "'\n");
    EXPECT_EQ(video.status, 2);
    EXPECT_EQ(video.errors,
              "tamsel-capture: --video: another capture is writing into '" + shared + "'\n");
    const std::vector<std::string> left = files_in(shared);
    ASSERT_EQ(left.size(), 1u) << "the killed capture's hidden folder";

    for (int retry = 0; retry < 2; ++retry) {
        SCOPED_TRACE("nobody's capture " + std::to_string(retry));
        const ToolRun after = run_tool(as_nobody(small_capture({"--out", shared})), other);
        ASSERT_EQ(after.status, 0) << after.errors;
        EXPECT_EQ(after.errors, "");
        EXPECT_EQ(files_in(shared), with(small_set, left));
        struct stat status;
        ASSERT_EQ(stat((shared + "/frame-00000.png").c_str(), &status), 0);
        EXPECT_NE(status.st_uid, 0u) << "written by nobody";
    }
    const ToolRun roots_next = run_tool(small_capture({"--out", shared}), scratch);
    ASSERT_EQ(roots_next.status, 0) << roots_next.errors;
    EXPECT_EQ(files_in(shared), small_set);
}

// The most hidden folders of captures that a folder held at once, from its inotify events since
// the watch began: a capture makes its hidden folder only under the folder's lock and removes it
// before it lets go, so that two at once are two captures writing there together.
struct HiddenFolderWatch {
    int inotify = -1;
    int present = 0;
    int most = 0;
};

bool watch_hidden_folders(HiddenFolderWatch& watch, const std::string& folder) {
    watch.inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    return watch.inotify >= 0 &&
           inotify_add_watch(watch.inotify, folder.c_str(),
                             IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR) >= 0;
}

// Reads the events so far, then ends the watch.
int most_hidden_folders(HiddenFolderWatch& watch) {
    alignas(inotify_event) char events[64 * 1024];
    ssize_t length;
    while ((length = read(watch.inotify, events, sizeof events)) > 0) {
        for (const char* at = events; at < events + length;) {
            const inotify_event& event = *reinterpret_cast<const inotify_event*>(at);
            at += sizeof(inotify_event) + event.len;
            if ((event.mask & IN_ISDIR) == 0 || event.len == 0 ||
                std::string(event.name).rfind(".tamsel-capture.", 0) != 0) {
                continue;
            }
            watch.present += (event.mask & (IN_CREATE | IN_MOVED_TO)) != 0 ? 1 : -1;
            watch.most = std::max(watch.most, watch.present);
        }
    }
    close(watch.inotify);
    watch.inotify = -1;
    return watch.most;
}

// Captures started into one folder at once never take each other's hidden folder for one that
// a killed capture left, and never write there together: each ends with its set in place or is
// refused at its start, and the folder holds one capture's set. The first round makes the
// folder; the others are watched.
// Long enough for their moves into place to overlap: two cycles, the second the seed's own.
std::vector<std::string> two_cycles(const std::string& out, const std::string& seed) {
    return {TAMSEL_CAPTURE, "--out", out, "--size", "160x120", "--frames", "480", "--seed", seed};
}

TEST(CaptureOutputs, CapturesStartedIntoOneFolderAtOnceEndWithOneSetInPlace) {
    const std::string scratch = scratch_folder("outputs/at-once");
    const std::string out = scratch + "/out";
    std::vector<std::string> references;
    for (const char* seed : {"1", "2", "3"}) {
        const std::string reference = scratch + "/seed-" + seed;
        ASSERT_EQ(run_tool(two_cycles(reference, seed), scratch).status, 0);
        references.push_back(reference);
    }
    const std::vector<std::string> names = files_in(references[0]);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        HiddenFolderWatch watch;
        ASSERT_TRUE(round == 0 || watch_hidden_folders(watch, out));
        std::vector<StartedTool> tools;
        for (int seed = 1; seed <= 3; ++seed) {
            const std::string own = scratch_folder("outputs/at-once-" + std::to_string(seed));
            tools.push_back(start_tool(two_cycles(out, std::to_string(seed)), own));
        }
        int finished = 0;
        for (StartedTool& tool : tools) {
            const ToolRun run = wait_for_tool(tool, 120);
            if (run.status == 0) {
                ++finished;
                EXPECT_EQ(run.errors, "");
            } else {
                EXPECT_EQ(run.status, 2) << run.errors;
                EXPECT_EQ(run.errors,
                          "tamsel-capture: --out: another capture is writing into '" + out + "'\n");
            }
        }
        EXPECT_GE(finished, 1);
        if (round > 0) {
            EXPECT_EQ(most_hidden_folders(watch), 1) << "two captures wrote into it at once";
        }
        ASSERT_EQ(files_in(out), names);
        int matching = 0;
        for (const std::string& reference : references) {
            bool same = true;
            for (const std::string& name : names) {
                same = same && file_bytes(out + "/" + name) == file_bytes(reference + "/" + name);
            }
            matching += same ? 1 : 0;
        }
        EXPECT_EQ(matching, 1) << "the folder holds one capture's whole set";
    }
}

// The lock needs the folder open for reading: one that a user may write but not read (a drop
// box) is refused at the start with what is missing, for the pictures as for the video.
TEST(CaptureOutputs, AFolderThatTheUserMayWriteButNotReadIsRefusedWithWhy) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, to run a capture as another user";
    }
    const std::string scratch = scratch_folder("outputs/drop-box");
    const std::string box = scratch + "/box";
    std::filesystem::create_directories(box);
    ASSERT_EQ(chmod(box.c_str(), 01733), 0);
    for (const std::string option : {"--out", "--video"}) {
        SCOPED_TRACE(option);
        const ToolRun run = run_tool(
            as_nobody(small_capture({option, option == "--out" ? box : box + "/c.mp4"})), scratch);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.errors, "tamsel-capture: " + option + ": cannot read the folder '" + box +
                                  "': Permission denied\n");
        EXPECT_TRUE(files_in(box).empty());
    }
}

// Captures started one after another into one folder on a slow disk (each sync of a folder takes
// 200 ms more), so that some start while another ends: a capture lets go of the folder only once
// its hidden folder is gone, so that the folder never holds two at once; each capture writes its
// set or is refused at its start.
TEST(CaptureOutputs, CapturesStartedOneAfterAnotherNeverWriteIntoOneFolderTogether) {
    const std::string scratch = scratch_folder("outputs/one-after-another");
    const std::string out = scratch + "/out";
    std::filesystem::create_directories(out);
    HiddenFolderWatch watch;
    ASSERT_TRUE(watch_hidden_folders(watch, out));
    std::vector<StartedTool> tools;
    for (int at = 0; at < 12; ++at) {
        std::vector<std::string> command = with_faults({"TAMSEL_FAULT_FOLDER_SYNC_MS=200"});
        command.insert(command.end(), {TAMSEL_CAPTURE, "--out", out, "--size", "48x32", "--frames",
                                       "30", "--quiet"});
        const std::string own = scratch_folder("outputs/one-after-another-" + std::to_string(at));
        tools.push_back(start_tool(command, own));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    int finished = 0;
    for (StartedTool& tool : tools) {
        const ToolRun run = wait_for_tool(tool, 120);
        if (run.status == 0) {
            ++finished;
            EXPECT_EQ(run.errors, "");
        } else {
            EXPECT_EQ(run.status, 2) << run.errors;
            EXPECT_EQ(run.errors,
                      "tamsel-capture: --out: another capture is writing into '" + out + "'\n");
        }
    }
    EXPECT_GE(finished, 1);
    EXPECT_EQ(most_hidden_folders(watch), 1) << "two captures wrote into it at once";
    EXPECT_EQ(files_in(out).size(), 30u + 2) << "the frames, the sheet and the preview";
}

// True once the process has ended (a zombie that has not been waited for, or gone).
bool ended(int pid) {
    std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat_file, line)) {
        return true;
    }
    const std::string::size_type close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'Z';
}

// Four captures started into one folder at once, each long enough to hold it while the others
// start: exactly one writes, each of the others is refused at its start with the line that says
// so, and the folder is the writer's alone until it is stopped, which changes nothing there.
TEST(CaptureOutputs, OfCapturesStartedIntoOneFolderAtOnceExactlyOneWrites) {
    const std::string scratch = scratch_folder("outputs/one-writer");
    const std::string out = scratch + "/out";
    ASSERT_EQ(run_tool(small_capture({"--out", out}), scratch).status, 0);
    std::vector<std::string> earlier;
    for (const std::string& name : small_set) {
        earlier.push_back(file_bytes(out + "/" + name));
    }
    std::vector<StartedTool> tools;
    for (int at = 0; at < 4; ++at) {
        const std::string own = scratch_folder("outputs/one-writer-" + std::to_string(at));
        tools.push_back(start_tool(
            {TAMSEL_CAPTURE, "--out", out, "--size", "160x120", "--frames", "100000"}, own));
    }
    // Until all but one have ended, and the one left has staged frames.
    std::vector<std::string> hidden;
    int running = 0;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (std::chrono::steady_clock::now() < give_up) {
        running = 0;
        for (const StartedTool& tool : tools) {
            running += ended(tool.pid) ? 0 : 1;
        }
        hidden.clear();
        for (const std::string& name : files_in(out)) {
            if (name.rfind(".tamsel-capture.", 0) == 0) {
                hidden.push_back(name);
            }
        }
        if (running <= 1 && hidden.size() == 1 &&
            std::filesystem::exists(out + "/" + hidden[0] + "/frame-00010.png")) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (const StartedTool& tool : tools) {
        if (!ended(tool.pid)) {
            kill(tool.pid, SIGTERM);
        }
    }
    int writers = 0;
    for (StartedTool& tool : tools) {
        const ToolRun run = wait_for_tool(tool, 120);
        if (run.signal == SIGTERM) {
            ++writers;
            EXPECT_EQ(run.errors.rfind("tamsel-capture: stopped by SIGTERM at frame ", 0), 0u)
                << run.errors;
        } else {
            EXPECT_EQ(run.status, 2) << run.errors;
            EXPECT_EQ(run.errors,
                      "tamsel-capture: --out: another capture is writing into '" + out + "'\n");
        }
    }
    EXPECT_EQ(running, 1);
    EXPECT_EQ(writers, 1);
    EXPECT_EQ(hidden.size(), 1u) << "one capture's hidden folder";
    EXPECT_EQ(files_in(out), small_set);
    for (std::size_t at = 0; at < small_set.size(); ++at) {
        EXPECT_EQ(file_bytes(out + "/" + small_set[at]), earlier[at]) << small_set[at];
    }
}

// The longest path that a capture uses is that of a replaced file moved aside at the end, in
// its hidden folder: a folder too deep for it is refused at the start, not after every frame.
// With its ending zero the path must fit in PATH_MAX (4096): the pictures' longest is the folder
// and "/.tamsel-capture.XXXXXX/earlier/contact-sheet.png" (49 characters), the video's the folder
// and "/.tamsel-capture.XXXXXX/earlier/" (32) and its name. The folder holds a file of that name
// from an earlier capture, so that a run let through really moves it aside.
struct DeepFolderCase {
    const char* name;
    const char* option;  // --out, or --video for "c.mp4" in the folder
    std::size_t folder_length;
    bool refused;
};

const DeepFolderCase deep_folder_cases[] = {
    {"pictures, the longest path one short of PATH_MAX", "--out", 4096 - 49 - 1, false},
    {"pictures, the longest path exactly PATH_MAX, no room for its zero", "--out", 4096 - 49, true},
    {"pictures, three more", "--out", 4096 - 49 + 3, true},
    {"video, the longest path one short of PATH_MAX", "--video", 4096 - 37 - 1, false},
    {"video, the longest path exactly PATH_MAX", "--video", 4096 - 37, true},
};

TEST(CaptureOutputs, AFolderTooDeepForTheLongestPathOfTheRunIsRefusedAtItsStart) {
    int index = 0;
    for (const DeepFolderCase& deep : deep_folder_cases) {
        SCOPED_TRACE(deep.name);
        const std::string scratch = scratch_folder("outputs/deep/" + std::to_string(index++));
        std::string folder = scratch;
        while (folder.size() + 201 < deep.folder_length) {
            folder += "/" + std::string(200, 'd');
        }
        folder += "/" + std::string(deep.folder_length - folder.size() - 1, 'e');
        ASSERT_EQ(folder.size(), deep.folder_length);
        std::filesystem::create_directories(folder);
        const bool video = std::string(deep.option) == "--video";
        const std::string replaced = video ? "c.mp4" : "contact-sheet.png";
        std::ofstream(folder + "/" + replaced) << "earlier";

        const ToolRun run =
            run_tool(small_capture({deep.option, video ? folder + "/c.mp4" : folder}), scratch);
        if (deep.refused) {
            EXPECT_EQ(run.status, 2);
            EXPECT_EQ(run.errors, video ? "tamsel-capture: --video: cannot write '" + folder +
                                              "/c.mp4': File name too long\n"
                                        : "tamsel-capture: --out: cannot write to '" + folder +
                                              "': File name too long\n");
            EXPECT_EQ(files_in(folder), std::vector<std::string>{replaced}) << "nothing written";
            EXPECT_EQ(file_bytes(folder + "/" + replaced), "earlier");
        } else {
            EXPECT_EQ(run.status, 0) << run.errors;
            EXPECT_EQ(files_in(folder), video ? std::vector<std::string>{replaced} : small_set);
            EXPECT_NE(file_bytes(folder + "/" + replaced), "earlier");
        }
    }
}

// A name with a control character in it is quoted and escaped in the summary as in every
// message, so that the summary stays one line.
TEST(CaptureOutputs, TheSummaryQuotesThePathsThatItNames) {
    const std::string scratch = scratch_folder("outputs/quoted");
    std::vector<std::string> command =
        small_capture({"--out", scratch + "/new\nline", "--video", scratch + "/a\tclip.gif"});
    command.push_back("--progress");
    const ToolRun run = run_tool(command, scratch);
    ASSERT_EQ(run.status, 0) << run.errors;
    const std::string last = run.errors.substr(run.errors.rfind("tamsel-capture: 6 frames"));
    EXPECT_NE(last.find(" in '" + scratch + "/new\\x0aline'; '" + scratch + "/a\\x09clip.gif' ("),
              std::string::npos)
        << last;
    EXPECT_EQ(std::count(last.begin(), last.end(), '\n'), 1) << last;
}

// A run that fails or is stopped removes the folders that it created on the --out path, and
// never one that was there, empty or not.
TEST(CaptureOutputs, AFailedOrStoppedRunRemovesOnlyTheFoldersThatItCreated) {
    const std::string scratch = scratch_folder("outputs/created");
    std::filesystem::create_directories(scratch + "/empty");
    std::filesystem::create_directories(scratch + "/also-empty");
    // Refused after its folders were made: its video cannot be written.
    const ToolRun refused = run_tool(
        small_capture({"--out", scratch + "/empty/new/shots", "--video", "/proc/clip.mp4"}),
        scratch);
    EXPECT_EQ(refused.status, 2) << refused.errors;
    // Into an empty folder that was there, then stopped.
    StartedTool stopped = start_tool({TAMSEL_CAPTURE, "--out", scratch + "/also-empty", "--size",
                                      "160x120", "--frames", "100000"},
                                     scratch);
    const bool started = capturing(scratch + "/also-empty", stopped.pid);
    kill(stopped.pid, SIGINT);
    const ToolRun ended = wait_for_tool(stopped, 120);
    ASSERT_TRUE(started) << ended.errors;
    EXPECT_EQ(ended.signal, SIGINT);

    EXPECT_EQ(files_in(scratch), (std::vector<std::string>{"also-empty", "empty"}));
    EXPECT_TRUE(files_in(scratch + "/empty").empty());
    EXPECT_TRUE(files_in(scratch + "/also-empty").empty());
}

}  // namespace
