// tamsel-capture as its users meet it: its answers to bad arguments, the files it writes, and
// the same bytes from the same arguments.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "image/png_file.h"
#include "tests/tool_run.h"

namespace {

// One row of the table below: the arguments to give, and the exit status and message that must
// come back. The test runs the tool once for each row and compares the message in full, so a
// change of wording in the tool needs the same change here.
struct BadArguments {
    std::vector<std::string> arguments;  // after --out DIR, unless they bring their own
    // When false, the test puts --out with a fresh folder before the arguments, so that the error
    // can only come from the argument under test and not from a missing output. Rows that test
    // --out itself, or its absence, set it to true.
    bool own_out;
    int status;
    std::string message;  // the whole line after "tamsel-capture: "
};

// A placeholder that each case replaces with the path of a file in its scratch folder.
const std::string a_file = "@file";

// The placeholder also works as the start of a longer name: "@file-missing" becomes the path of a
// neighbour of the file, which does not exist, and "@file/frames" a path that leads through a
// file. The two rows on the frame count follow from seconds times frames a second: 0.005 x 60 is
// 0.3, which rounds to 0 frames, and 1667 x 60 is 100020, above the limit of 100000. The limits
// are tested from just outside, such as 31 and 4097 for a side of 32 to 4096.
const BadArguments bad_arguments[] = {
    {{"--frobnicate"}, false, 2, "unknown or ambiguous option '--frobnicate' (see --help)"},
    {{"-x"}, false, 2, "unknown or ambiguous option '-x' (see --help)"},
    // One dash starts a long option too, and a message names it as it was typed.
    {{"-f", "60"}, false, 2, "unknown or ambiguous option '-f' (see --help)"},
    {{"-frobnicate"}, false, 2, "unknown or ambiguous option '-frobnicate' (see --help)"},
    {{"-fps"}, false, 2, "option '-fps' needs a value (see --help)"},
    {{"-fps", "0"}, false, 2, "--fps: '0' is not a whole number from 1 to 1000 (see --help)"},
    {{"--progress", "--quiet"},
     false,
     2,
     "--progress and --quiet contradict each other: give one (see --help)"},
    {{"-quiet", "-progress"},
     false,
     2,
     "--progress and --quiet contradict each other: give one (see --help)"},
    {{"stray"}, false, 2, "unexpected argument 'stray' (see --help)"},
    {{"--fps"}, false, 2, "option '--fps' needs a value (see --help)"},
    {{"--fps", "0"}, false, 2, "--fps: '0' is not a whole number from 1 to 1000 (see --help)"},
    {{"--fps", "-30"}, false, 2, "--fps: '-30' is not a whole number from 1 to 1000 (see --help)"},
    {{"--fps", "1001"},
     false,
     2,
     "--fps: '1001' is not a whole number from 1 to 1000 (see --help)"},
    {{"--fps", "60.5"},
     false,
     2,
     "--fps: '60.5' is not a whole number from 1 to 1000 (see --help)"},
    {{"--frames", "0"},
     false,
     2,
     "--frames: '0' is not a whole number from 1 to 100000 (see --help)"},
    {{"--frames", "-1"},
     false,
     2,
     "--frames: '-1' is not a whole number from 1 to 100000 (see --help)"},
    {{"--frames", "100001"},
     false,
     2,
     "--frames: '100001' is not a whole number from 1 to 100000 (see --help)"},
    {{"--frames", "99999999999999999999999"},
     false,
     2,
     "--frames: '99999999999999999999999' is not a whole number from 1 to 100000 (see --help)"},
    {{"--frames", ""},
     false,
     2,
     "--frames: '' is not a whole number from 1 to 100000 (see --help)"},
    {{"--every", "0"}, false, 2, "--every: '0' is not a whole number from 1 to 10000 (see --help)"},
    {{"--every", "3k"},
     false,
     2,
     "--every: '3k' is not a whole number from 1 to 10000 (see --help)"},
    {{"--seed", "-1"},
     false,
     2,
     "--seed: '-1' is not a whole number from 0 to 4294967295 (see --help)"},
    {{"--seed", "4294967296"},
     false,
     2,
     "--seed: '4294967296' is not a whole number from 0 to 4294967295 (see --help)"},
    {{"--size", "640"},
     false,
     2,
     "--size: '640' is not WIDTHxHEIGHT with sides from 32 to 4096 (see --help)"},
    {{"--size", "640x"},
     false,
     2,
     "--size: '640x' is not WIDTHxHEIGHT with sides from 32 to 4096 (see --help)"},
    {{"--size", "x480"},
     false,
     2,
     "--size: 'x480' is not WIDTHxHEIGHT with sides from 32 to 4096 (see --help)"},
    {{"--size", "640x480x2"},
     false,
     2,
     "--size: '640x480x2' is not WIDTHxHEIGHT with sides from 32 to 4096 (see --help)"},
    {{"--size", "0x480"},
     false,
     2,
     "--size: '0x480' is not WIDTHxHEIGHT with sides from 32 to 4096 (see --help)"},
    {{"--size", "640x-480"},
     false,
     2,
     "--size: '640x-480' is not WIDTHxHEIGHT with sides from 32 to 4096 (see --help)"},
    // A control character in the value is escaped: the message stays one line.
    {{"--fps", "60\n"},
     false,
     2,
     "--fps: '60\\x0a' is not a whole number from 1 to 1000 (see --help)"},
    {{"--size", "31x480"},
     false,
     2,
     "--size: '31x480' is not WIDTHxHEIGHT with sides from 32 to 4096 (see --help)"},
    {{"--size", "640x31"},
     false,
     2,
     "--size: '640x31' is not WIDTHxHEIGHT with sides from 32 to 4096 (see --help)"},
    {{"--size", "4097x480"},
     false,
     2,
     "--size: '4097x480' is not WIDTHxHEIGHT with sides from 32 to 4096 (see --help)"},
    {{"--size", "640x4097"},
     false,
     2,
     "--size: '640x4097' is not WIDTHxHEIGHT with sides from 32 to 4096 (see --help)"},
    {{"--size", "5000x480"},
     false,
     2,
     "--size: '5000x480' is not WIDTHxHEIGHT with sides from 32 to 4096 (see --help)"},
    {{"--seed", "3"}, true, 2, "--out DIR or --video FILE is required (see --help)"},
    {{"--out", ""}, true, 2, "--out: the folder name is empty (see --help)"},
    // Output paths that cannot be made are found before the first frame: status 2, as for the
    // other bad arguments, but what the file system says is not answered in --help.
    {{"--out", a_file}, true, 2, "--out: '@file' is a file, not a folder"},
    {{"--out", a_file + "/frames"},
     true,
     2,
     "--out: cannot create the folder '@file/frames': '@file' is a file, not a folder"},
    // Folders and files that the system refuses to create, though stat finds nothing there.
    {{"--out", "/proc/frames"},
     true,
     2,
     "--out: cannot create the folder '/proc/frames': No such file or directory"},
    // The folder is made, then the video is refused: the folder goes again.
    {{"--out", "@file-missing/frames", "--video", "/proc/clip.mp4"},
     true,
     2,
     "--video: cannot write '/proc/clip.mp4': No such file or directory"},
    {{"--video", "clip.avi"},
     false,
     2,
     "--video: 'clip.avi' does not end in .mp4, .webm or .gif (see --help)"},
    {{"--video", "mp4"},
     false,
     2,
     "--video: 'mp4' does not end in .mp4, .webm or .gif (see --help)"},
    {{"--video", ""}, false, 2, "--video: the file name is empty (see --help)"},
    // Only an ending would be a hidden file.
    {{"--video", ".mp4"}, false, 2, "--video: '.mp4' has no name before its ending (see --help)"},
    {{"--video", "@file-missing/.WebM"},
     false,
     2,
     "--video: '@file-missing/.WebM' has no name before its ending (see --help)"},
    {{"--video", a_file + "/clip.mp4"},
     false,
     2,
     "--video: cannot write '@file/clip.mp4': Not a directory"},
    {{"--video", "@file-missing/clip.webm"},
     true,
     2,
     "--video: cannot write '@file-missing/clip.webm': No such file or directory"},
    {{"--video", "/tmp"},
     true,
     2,
     "--video: '/tmp' does not end in .mp4, .webm or .gif (see --help)"},
    {{"--seconds", "abc"},
     false,
     2,
     "--seconds: 'abc' is not a number of seconds from 0.001 to 100000 (see --help)"},
    {{"--seconds", "0"},
     false,
     2,
     "--seconds: '0' is not a number of seconds from 0.001 to 100000 (see --help)"},
    {{"--seconds", "-2"},
     false,
     2,
     "--seconds: '-2' is not a number of seconds from 0.001 to 100000 (see --help)"},
    {{"--seconds", "2.5.1"},
     false,
     2,
     "--seconds: '2.5.1' is not a number of seconds from 0.001 to 100000 (see --help)"},
    {{"--seconds", "1.0005"},
     false,
     2,
     "--seconds: '1.0005' has 4 decimals: at most 3 are taken (see --help)"},
    {{"--seconds", "2.5555"},
     false,
     2,
     "--seconds: '2.5555' has 4 decimals: at most 3 are taken (see --help)"},
    {{"--seconds", "2.50000"},
     false,
     2,
     "--seconds: '2.50000' has 5 decimals: at most 3 are taken (see --help)"},
    {{"--seconds", "2.5555s"},
     false,
     2,
     "--seconds: '2.5555s' is not a number of seconds from 0.001 to 100000 (see --help)"},
    {{"--seconds", "100000.001"},
     false,
     2,
     "--seconds: '100000.001' is not a number of seconds from 0.001 to 100000 (see --help)"},
    {{"--seconds", ""},
     false,
     2,
     "--seconds: '' is not a number of seconds from 0.001 to 100000 (see --help)"},
    {{"--seconds", "."},
     false,
     2,
     "--seconds: '.' is not a number of seconds from 0.001 to 100000 (see --help)"},
    {{"--seconds", "0.005"},
     false,
     2,
     "--seconds: '0.005' at 60 frames a second is 0 frames, not 1 to 100000 (see --help)"},
    {{"--seconds", "1667", "--fps", "60"},
     false,
     2,
     "--seconds: '1667' at 60 frames a second is 100020 frames, not 1 to 100000 (see --help)"},
    {{"--seconds", "2", "--frames", "100"},
     false,
     2,
     "--frames and --seconds say the same: give one (see --help)"},
    // Which of two values is meant would be a guess; a flag given twice says the same again.
    {{"--out", "@file-a", "--out", "@file-b"}, true, 2, "--out is given twice (see --help)"},
    {{"--video", "a.mp4", "-video", "b.gif"}, false, 2, "--video is given twice (see --help)"},
    {{"--quiet", "--quiet", "--seed", "1", "--seed=1"},
     false,
     2,
     "--seed is given twice (see --help)"},
    {{"--jobs", "0"}, false, 2, "--jobs: '0' is not a whole number from 1 to 64 (see --help)"},
    {{"--jobs", "65"}, false, 2, "--jobs: '65' is not a whole number from 1 to 64 (see --help)"},
    {{"--jobs", "two"}, false, 2, "--jobs: 'two' is not a whole number from 1 to 64 (see --help)"},
};

// Puts the real path in place of each placeholder, in the arguments as well as in the expected
// message, since the tool quotes paths as it was given them. A text may hold several: the row for
// "@file/frames" has two in its message.
std::string with_paths(std::string text, const std::string& file) {
    // The search goes on behind the path just put in, at + file.size(), so a path that itself
    // contained "@file" would not be replaced again without end.
    for (std::string::size_type at = text.find(a_file); at != std::string::npos;
         at = text.find(a_file, at + file.size())) {
        text.replace(at, a_file.size(), file);
    }
    return text;
}

// Each case gets a scratch folder of its own that holds one file. The tool must leave exactly that
// file with its old content, which shows both that no output folder stays behind and that a path
// naming an existing file does not overwrite it.
TEST(CaptureTool, RefusesBadArgumentsWithOneLineAndLeavesNothingBehind) {
    int index = 0;
    for (const BadArguments& bad : bad_arguments) {
        const std::string scratch = scratch_folder("bad_arguments/" + std::to_string(index++));
        const std::string out = scratch + "/out";
        const std::string file = scratch + "/a-file";
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the tool starts.
        std::ofstream(file) << "not a folder";

        std::vector<std::string> command = {TAMSEL_CAPTURE};
        // The option goes in front of the row's own arguments. A row that sets own_out and has no
        // --out, such as the one with "--seed 3", therefore reaches the tool without any output
        // named.
        if (!bad.own_out) {
            command.insert(command.end(), {"--out", out});
        }
        for (const std::string& argument : bad.arguments) {
            command.push_back(with_paths(argument, file));
        }
        // The trace shows the arguments with their placeholders, as they stand in the table, so
        // that a failing row can be found by searching for them. The quotes make an empty argument
        // or one with a newline visible.
        std::string shown;
        for (const std::string& word : bad.arguments) {
            shown += " '" + word + "'";
        }
        SCOPED_TRACE("arguments:" + shown);

        const ToolRun run = run_tool(command, scratch);
        EXPECT_EQ(run.status, bad.status);
        // The whole of the error stream is compared, with its closing newline, so a second line or
        // a stray warning fails the case too.
        EXPECT_EQ(run.errors, "tamsel-capture: " + with_paths(bad.message, file) + "\n");
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(files_in(scratch), std::vector<std::string>{"a-file"});
        EXPECT_EQ(file_bytes(file), "not a folder");
    }
}

// A display that cannot be opened gives status 1, unlike the 2 of the bad arguments above. The
// output folder named here must not be left behind by the failed start.
TEST(CaptureTool, SaysInItsOwnWordsThatTheDisplayCannotBeOpened) {
    const std::string scratch = scratch_folder("no_display");
    const ToolRun run =
        run_tool({"env", "DISPLAY=:9999", TAMSEL_CAPTURE, "--out", scratch + "/out"}, scratch);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, "tamsel-capture: cannot open the display ':9999'\n");
    EXPECT_EQ(run.output, "");
    EXPECT_TRUE(files_in(scratch).empty());
}

// An X server as `xvfb-run` and CI start one, that resets when its last client leaves, told to
// end then rather than reset, so that a client that leaves it without clients for a moment
// always loses it instead of now and then. Its pid, or -1; `display` is its name.
pid_t start_server_that_ends_without_clients(std::string& display) {
    // The pipe carries the server's answer to -displayfd: Xvfb picks a free display and writes its
    // number and a newline once it is ready. Reading it saves guessing a free number and waiting
    // for the server by sleeping.
    int number_pipe[2];
    if (pipe(number_pipe) != 0) {
        return -1;
    }
    // Made before the fork, so that the child has nothing to allocate between fork and exec.
    const std::string number_fd = std::to_string(number_pipe[1]);
    const pid_t pid = fork();
    if (pid == 0) {
        // The server's own messages are thrown away; a failed start shows itself to the parent by
        // the missing number instead.
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, STDOUT_FILENO);
        dup2(quiet, STDERR_FILENO);
        close(number_pipe[0]);
        execlp("Xvfb", "Xvfb", "-displayfd", number_fd.c_str(), "-terminate", "-nolisten", "tcp",
               "-screen", "0", "640x480x24", static_cast<char*>(nullptr));
        // Reached only if Xvfb could not be started. _exit leaves at once, without flushing the
        // buffers and running the exit handlers that the child has copied from the test process.
        _exit(127);
    }
    // The parent must give up its copy of the writing end: while it is open, the death of the
    // server would not end the pipe, and the loop below would wait out its 30 seconds.
    close(number_pipe[1]);
    std::string number;
    char character = 0;
    // The number is read one character at a time up to the newline. The loop also ends if the fork
    // failed, if nothing comes for 30 seconds, or if the pipe ends because the server died: poll
    // then reports the pipe as ready and read returns 0.
    pollfd ready = {number_pipe[0], POLLIN, 0};
    while (pid > 0 && poll(&ready, 1, 30000) > 0 && read(number_pipe[0], &character, 1) == 1 &&
           character != '\n') {
        number += character;
    }
    close(number_pipe[0]);
    // Only a number followed by its newline counts. If the server stopped after "9" of "99", the
    // "9" would name another display.
    if (character != '\n' || number.empty()) {
        if (pid > 0) {
            // A server that gave no usable number is killed and waited for here, since the caller
            // gets -1 and has no pid with which to do it.
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        return -1;
    }
    // A number of 99 gives ":99", the form that DISPLAY takes. From here on the caller owns the
    // process and has to kill it and wait for it.
    display = ":" + number;
    return pid;
}

// The capture's look at the display before the toolkit opens its own connection never leaves
// the server without clients in between.
TEST(CaptureTool, CapturesOnAServerWhoseOnlyClientItIs) {
    // The server ends as soon as its last client leaves. If the capture closed its first
    // connection before it opened the next, the server would be gone and the run would fail
    // instead of writing its clip.
    const std::string scratch = scratch_folder("only_client");
    std::string display;
    const pid_t server = start_server_that_ends_without_clients(display);
    ASSERT_GT(server, 0) << "Xvfb did not start";
    const ToolRun run =
        run_tool({"env", "DISPLAY=" + display, TAMSEL_CAPTURE, "--video", scratch + "/clip.mp4",
                  "--size", "64x64", "--frames", "3", "--quiet"},
                 scratch);
    // The server is stopped before the results are checked, so that it goes whatever they are. It
    // has usually ended by itself with its last client; as it has not been waited for yet, its pid
    // cannot belong to another process and the signal does no harm.
    kill(server, SIGKILL);
    waitpid(server, nullptr, 0);
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    // The run names a video and no folder, so the clip has to be the one file there is: no
    // pictures and no half-finished file beside it.
    EXPECT_EQ(files_in(scratch), std::vector<std::string>{"clip.mp4"});
}

// Both options must print to the standard output, leave the error stream empty, end with status 0
// and write no file, although neither --out nor --video is given.
TEST(CaptureTool, PrintsItsUsageOnHelpAndItsVersionOnVersion) {
    const std::string scratch = scratch_folder("help");
    const ToolRun help = run_tool({TAMSEL_CAPTURE, "--help"}, scratch);
    EXPECT_EQ(help.status, 0);
    // Searching backwards from position 0 can match only at position 0, so this asks whether the
    // help starts with the usage line.
    EXPECT_EQ(help.output.rfind("Usage: tamsel-capture (--out DIR | --video FILE | both)", 0), 0u)
        << help.output;
    EXPECT_NE(help.output.find("--seconds S"), std::string::npos);
    EXPECT_NE(help.output.find("--jobs N"), std::string::npos);
    EXPECT_EQ(help.errors, "");

    const ToolRun version = run_tool({TAMSEL_CAPTURE, "--version"}, scratch);
    EXPECT_EQ(version.status, 0);
    // TAMSEL_VERSION is a string literal set by the build, joined here with its neighbours into
    // one string.
    EXPECT_EQ(version.output, "tamsel-capture " TAMSEL_VERSION "\n");
    EXPECT_EQ(version.errors, "");
    EXPECT_TRUE(files_in(scratch).empty());
}

// The threads a capture chooses follow the processors that it may use, as taskset narrows them,
// not the machine's count; its help says how many it takes where it runs.
TEST(CaptureTool, TakesItsThreadsFromTheProcessorsThatItMayUse) {
    const std::string scratch = scratch_folder("help_threads");
    // The mask is the test's own. taskset can give the tool only processors that the system grants
    // it, and in a container these may be, say, 2, 3 and 6, so their numbers are collected instead
    // of taken as 0 to n - 1.
    cpu_set_t mask;
    CPU_ZERO(&mask);
    ASSERT_EQ(sched_getaffinity(0, sizeof mask, &mask), 0);
    std::vector<std::string> allowed;
    for (int processor = 0; processor < CPU_SETSIZE; ++processor) {
        if (CPU_ISSET(processor, &mask)) {
            allowed.push_back(std::to_string(processor));
        }
    }
    const int count = static_cast<int>(allowed.size());
    // A list of processors as taskset -c takes it, with the two numbers that the help must show
    // when the tool runs on them.
    struct Case {
        std::string processors;
        int jobs;
        int rasteriser_threads;
    };
    // The expected numbers are built from what this machine allows. A process has at least one
    // processor, so the list is not empty and front() and back() are valid.
    std::vector<Case> cases = {{allowed.back(), 1, 1}};
    // Two processors give two of each: none is held back yet. The first and the last are taken,
    // which are often not neighbours, so the list has a gap in it.
    if (count >= 2) {
        cases.push_back({allowed.front() + "," + allowed.back(), 2, 2});
    }
    // Joins the numbers with commas, such as "0,1,2", for the case that uses all of them.
    std::string all = allowed.front();
    for (int at = 1; at < count; ++at) {
        all += "," + allowed[static_cast<std::size_t>(at)];
    }
    // Four processors are tried apart from the full set, so that a larger machine also checks a
    // count that it would not reach by itself.
    if (count >= 4) {  // one processor left to the GL and the X server
        cases.push_back(
            {allowed[0] + "," + allowed[1] + "," + allowed[2] + "," + allowed[3], 3, 3});
    }
    // Up to two processors the jobs equal the count; above that one is left free and six is the
    // most. The rasteriser's threads stop at three. So 3 processors give 2 jobs and 3 threads, 4
    // give 3 and 3, and 16 give 6 and 3.
    cases.push_back({all, count <= 2 ? count : std::min(count - 1, 6), std::min(count, 3)});
    for (const Case& test : cases) {
        SCOPED_TRACE("on processors " + test.processors);
        const ToolRun help =
            run_tool({"taskset", "-c", test.processors, TAMSEL_CAPTURE, "--help"}, scratch);
        // Stops here if taskset or the tool failed, as the searches below would then only report
        // missing text and hide the reason.
        ASSERT_EQ(help.status, 0) << help.errors;
        EXPECT_NE(help.output.find("at most 6: here " + std::to_string(test.jobs) + "."),
                  std::string::npos)
            << help.output;
        EXPECT_NE(
            help.output.find("at most 3 (here " + std::to_string(test.rasteriser_threads) + ")"),
            std::string::npos)
            << help.output;
    }
}

// The frames a capture of `frames` frames keeps every `every`, and its two other pictures.
std::vector<std::string> expected_files(int frames, int every) {
    // The names are built in byte order, contact, frame, preview, so that they can be compared
    // with a folder's sorted listing as they are.
    std::vector<std::string> names = {"contact-sheet.png"};
    // Frames count from 0 and the end is not included: 300 frames kept every 20 give 0, 20, up to
    // 280, which are 15, and 25 kept every 10 give 0, 10 and 20.
    for (int frame = 0; frame < frames; frame += every) {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%05d.png", frame);
        names.push_back(name);
    }
    names.push_back("preview.png");
    return names;
}

// Runs the capture that most of the tests below share: 300 frames of 160x120, of which every 20th
// is kept. At the default of 60 frames a second this passes the end of the first cycle at frame
// 240. The progress test's summary pattern depends on these numbers as well.
ToolRun capture(const std::string& scratch, const std::string& out, const std::string& seed,
                const std::vector<std::string>& more = {}) {
    std::vector<std::string> command = {TAMSEL_CAPTURE, "--out",   out,       "--seed",
                                        seed,           "--size",  "160x120", "--frames",
                                        "300",          "--every", "20"};
    // Merges `more` into the command word by word. "--size", "96x72" finds --size already there
    // and replaces "160x120"; "--jobs", "1" finds nothing and both words go to the end. Given
    // twice, an option would be refused by the tool.
    for (std::size_t at = 0; at < more.size(); ++at) {
        // An option of the command above takes the value given in `more`, as it may be given once.
        const auto given = std::find(command.begin() + 1, command.end(), more[at]);
        // The position is looked up afresh for each word, as push_back may move the command's
        // elements and leave an older iterator invalid. When an option is replaced, the second
        // word is used up along with it, hence the ++at.
        if (given != command.end() && given + 1 != command.end() && at + 1 < more.size()) {
            *(given + 1) = more[++at];
        } else {
            command.push_back(more[at]);
        }
    }
    return run_tool(command, scratch);
}

// Five runs: two alike, two that differ only in the number of jobs, and one with another seed. The
// first four must agree byte for byte in all their files, which fails as soon as the order in
// which threads finish or the time of day gets into an output.
TEST(CaptureTool, GivesTheSameBytesForTheSameArgumentsWhateverTheJobsAndFollowsTheSeed) {
    const std::string scratch = scratch_folder("determinism");
    const std::string first = scratch + "/first/nested";  // created with its parent
    const std::string second = scratch + "/second";
    const std::string one_job = scratch + "/one-job";
    const std::string many_jobs = scratch + "/many-jobs";
    const std::string other_seed = scratch + "/other-seed";
    const struct {
        std::string out;
        const char* seed;
        std::vector<std::string> more;
    } runs[] = {{first, "7", {}},
                {second, "7", {}},
                {one_job, "7", {"--jobs", "1"}},
                {many_jobs, "7", {"--jobs", "13"}},
                {other_seed, "8", {}}};
    for (const auto& run_case : runs) {
        const ToolRun run = capture(scratch, run_case.out, run_case.seed, run_case.more);
        // A failed run ends the test here, as the comparisons below need the files of all five.
        ASSERT_EQ(run.status, 0) << run.errors;
        // Not on a terminal: no progress and no summary.
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.errors, "");
    }

    const std::vector<std::string> names = expected_files(300, 20);
    // The lists are compared before the contents, so a missing or additional file is reported by
    // its folder and not as a difference in bytes.
    for (const std::string& out : {first, second, one_job, many_jobs}) {
        ASSERT_EQ(files_in(out), names) << out;
    }
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string bytes = file_bytes(first + "/" + name);
        // Two empty files would be equal as well, so the first run's must hold something for the
        // comparisons to mean anything.
        EXPECT_FALSE(bytes.empty());
        // The comparison is made inside EXPECT_TRUE because EXPECT_EQ would print both pictures'
        // bytes into the log when they differ.
        EXPECT_TRUE(bytes == file_bytes(second + "/" + name));
        EXPECT_TRUE(bytes == file_bytes(one_job + "/" + name)) << "with --jobs 1";
        EXPECT_TRUE(bytes == file_bytes(many_jobs + "/" + name)) << "with --jobs 13";
    }
    // The first cycle (frames 0 to 239) looks down from above whatever the seed; the cycle reset
    // at frame 240 draws the seed's first camera path.
    for (const char* name : {"frame-00000.png", "frame-00120.png", "frame-00220.png"}) {
        EXPECT_TRUE(file_bytes(first + "/" + name) == file_bytes(other_seed + "/" + name)) << name;
    }
    // Frames 260 and 280 are the kept ones after the reset; 240 is kept too but stands in neither
    // list. Without this half, a tool that ignored --seed would pass the test.
    for (const char* name : {"frame-00260.png", "frame-00280.png"}) {
        EXPECT_FALSE(file_bytes(first + "/" + name) == file_bytes(other_seed + "/" + name)) << name;
    }
}

// Two captures go into the same folder, the second with 100 frames instead of 300. The pictures
// 100 to 280 of the first must go, as they would otherwise look like part of the second, while
// files whose names only resemble the tool's must stay.
TEST(CaptureTool, ACaptureOfFewerFramesLeavesItsOwnSetAndFilesOfOtherNamesAsTheyWere) {
    const std::string scratch = scratch_folder("fewer_frames");
    const std::string out = scratch + "/out";
    const std::string fresh = scratch + "/fresh";
    // The earlier capture has another size, so any of its pictures left under a name that the new
    // one uses would differ from the fresh folder's.
    const ToolRun earlier = capture(scratch, out, "7", {"--size", "96x72"});
    ASSERT_EQ(earlier.status, 0) << earlier.errors;
    ASSERT_EQ(files_in(out), expected_files(300, 20));
    // Not of the tool's naming, exactly frame-NNNNN.png: never touched.
    const std::vector<std::string> others = {"Frame-00001.png", "frame-00001.png.bak",
                                             "frame-000001.png", "frame-1.png", "notes.txt"};
    for (const std::string& name : others) {
        // Each file holds its own name, so that the check at the end would also notice one that
        // was overwritten with or swapped for another.
        std::ofstream(out + "/" + name) << "kept: " << name;
    }

    // The same capture goes into the used folder and into a new one. The new one serves as the
    // model of what the used folder's pictures must be.
    for (const std::string& folder : {out, fresh}) {
        const ToolRun run = run_tool({TAMSEL_CAPTURE, "--out", folder, "--seed", "7", "--size",
                                      "160x120", "--frames", "100", "--every", "20"},
                                     scratch);
        ASSERT_EQ(run.status, 0) << run.errors;
    }
    const std::vector<std::string> written = expected_files(100, 20);
    std::vector<std::string> expected = written;
    // Sorted after the two lists are joined, as the other names fall between the tool's:
    // "Frame-00001.png" comes before "contact-sheet.png" because capitals sort first.
    expected.insert(expected.end(), others.begin(), others.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files_in(out), expected);
    for (const std::string& name : written) {
        EXPECT_TRUE(file_bytes(out + "/" + name) == file_bytes(fresh + "/" + name))
            << name << " is not the new capture's";
    }
    for (const std::string& name : others) {
        EXPECT_EQ(file_bytes(out + "/" + name), "kept: " + name);
    }
}

// Reads the four bytes from `at` on, highest first, as PNG stores its numbers: 00 00 01 40 is 320.
// Each byte goes through unsigned char because a plain char may be signed, and 0x89 would then
// fill the upper bits with ones. The caller has to make sure that four bytes are there.
std::uint32_t big_endian(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

// One PNG chunk without its length and CRC, which png_chunks uses up while reading.
struct Chunk {
    std::string type;
    std::string data;
};

// The chunks after the signature; a chunk whose CRC does not match fails the test.
std::vector<Chunk> png_chunks(const std::string& bytes) {
    std::vector<Chunk> chunks;
    // The first chunk starts after the signature of 8 bytes.
    std::size_t at = 8;
    // A chunk takes at least 12 bytes: length, type and CRC, 4 each. IEND, which has no data, is
    // exactly that long.
    while (at + 12 <= bytes.size()) {
        const std::uint32_t length = big_endian(bytes, at);
        Chunk chunk{bytes.substr(at + 4, 4), bytes.substr(at + 8, length)};
        // The CRC covers the type and the data but not the length, so both are taken as one piece.
        const std::string typed = bytes.substr(at + 4, 4 + length);
        const uLong crc =
            crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()));
        EXPECT_EQ(big_endian(bytes, at + 8 + length), crc) << "CRC of chunk " << chunk.type;
        chunks.push_back(chunk);
        at += 12 + length;
    }
    // The chunks must end exactly where the file does: bytes after the last one, or a length that
    // reaches past the end, show here.
    EXPECT_EQ(at, bytes.size());
    return chunks;
}

// Unpacks one complete zlib stream and gives its size. The tests pass it the data of a single
// chunk, so they also require that a picture is not split over several.
std::size_t inflated_size(const std::string& data) {
    // One MiB is ample for the previews tested: the largest, 320x240, needs (1 + 960) x 240 =
    // 230640 bytes. A stream that needed more would make uncompress fail.
    std::string out(1 << 20, '\0');
    uLongf size = out.size();
    const int result = uncompress(reinterpret_cast<Bytef*>(&out[0]), &size,
                                  reinterpret_cast<const Bytef*>(data.data()), data.size());
    // A failure becomes 0, which cannot equal the size of a picture, so the caller's comparison
    // fails without a check of its own.
    return result == Z_OK ? size : 0;
}

// A capture and the preview expected of it. Frames of 1000x600 shrink to 320 wide and 600 x 320 /
// 1000 = 192 high. 1250 kept frames are more than 600, so one in three is shown, which gives 417,
// and each lasts 3/60 s.
struct PreviewCase {
    std::string size;
    int frames;
    int every;
    std::uint32_t width;  // of the preview
    std::uint32_t height;
    std::uint32_t shown;  // frames that it shows
    // The delay is kept as a reduced fraction: 20 frames of 1/60 s are 1/3, the bytes 0 1 0 3. The
    // strings in the table give their length of 4 because they contain zero bytes, at which a
    // plain literal would end.
    std::string delay;    // numerator and denominator, 16 bits each
};

// At most 320 pixels wide, the header's size the frames' own; at most 600 frames, evenly chosen
// and each shown as long as the kept frames that it stands for.
const PreviewCase preview_cases[] = {
    {"160x120", 300, 20, 160, 120, 15, std::string("\0\x01\0\x03", 4)},  // 20/60 s
    {"640x480", 3, 1, 320, 240, 3, std::string("\0\x01\0\x3c", 4)},
    {"1000x600", 2, 1, 320, 192, 2, std::string("\0\x01\0\x3c", 4)},
    {"32x32", 25, 10, 32, 32, 3, std::string("\0\x01\0\x06", 4)},     // kept 0, 10, 20
    {"32x32", 1200, 2, 32, 32, 600, std::string("\0\x01\0\x1e", 4)},  // every kept frame
    {"32x32", 1250, 1, 32, 32, 417, std::string("\0\x01\0\x14", 4)},  // one in three
};

// Reads the file twice: chunk by chunk for the animation, and then through libpng for the still
// picture that a reader without animation shows.
TEST(CaptureTool, WritesThePreviewAsAnAnimatedPngOfTheKeptFramesAtTheirSpeed) {
    int index = 0;
    for (const PreviewCase& preview : preview_cases) {
        SCOPED_TRACE(preview.size + ", " + std::to_string(preview.frames) + " frames, every " +
                     std::to_string(preview.every));
        const std::string scratch = scratch_folder("preview/" + std::to_string(index++));
        const std::string out = scratch + "/out";
        const ToolRun run = run_tool(
            {TAMSEL_CAPTURE, "--out", out, "--seed", "7", "--size", preview.size, "--frames",
             std::to_string(preview.frames), "--every", std::to_string(preview.every)},
            scratch);
        ASSERT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(files_in(out), expected_files(preview.frames, preview.every));

        const std::string bytes = file_bytes(out + "/preview.png");
        ASSERT_GT(bytes.size(), 8u);
        EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
        const std::vector<Chunk> chunks = png_chunks(bytes);
        // Guards the fixed positions used below: header, animation control, at least one picture
        // chunk and the end.
        ASSERT_GE(chunks.size(), 4u);
        EXPECT_EQ(chunks[0].type, "IHDR");
        // The header's data begins with the width and then the height, 4 bytes each.
        EXPECT_EQ(big_endian(chunks[0].data, 0), preview.width) << "the header's width";
        EXPECT_EQ(big_endian(chunks[0].data, 4), preview.height) << "the header's height";
        // The animation control has to come before the picture data, or a reader would take the
        // file for a still one. The test asks for it directly after the header.
        EXPECT_EQ(chunks[1].type, "acTL");
        EXPECT_EQ(big_endian(chunks[1].data, 0), preview.shown) << "frames";
        EXPECT_EQ(big_endian(chunks[1].data, 4), 0u) << "plays: for ever";
        EXPECT_EQ(chunks.back().type, "IEND");

        // Each frame a control chunk and its picture; the animation chunks numbered 0, 1, ...
        const std::size_t picture_bytes = (1 + preview.width * 3) * preview.height;
        // One count runs through the frame controls and the fdAT chunks together, as the format
        // demands. The first frame uses 0 for its control and nothing for its IDAT, the second 1
        // and 2, the third 3 and 4. A gap or a repeated number makes readers reject the animation.
        std::uint32_t sequence = 0;
        std::uint32_t frames = 0;
        for (const Chunk& chunk : chunks) {
            if (chunk.type == "fcTL") {
                ++frames;
                EXPECT_EQ(big_endian(chunk.data, 0), sequence++);
                EXPECT_EQ(big_endian(chunk.data, 4), preview.width);
                EXPECT_EQ(big_endian(chunk.data, 8), preview.height);
                // The delay follows five numbers of 4 bytes each, the sequence number, width,
                // height and two offsets, and so starts at byte 20.
                EXPECT_EQ(chunk.data.substr(20, 4), preview.delay) << "frame " << frames;
            } else if (chunk.type == "IDAT") {
                // An IDAT that came before the first frame control would be a picture outside the
                // animation. One frame counted at this point proves that it belongs to the first.
                EXPECT_EQ(frames, 1u) << "the still picture is the first frame";
                // Unpacked, each row has one filter byte before its pixels of 3 bytes, so 160x120
                // gives (1 + 480) x 120 = 57720 bytes.
                EXPECT_EQ(inflated_size(chunk.data), picture_bytes);
            } else if (chunk.type == "fdAT") {
                EXPECT_EQ(big_endian(chunk.data, 0), sequence++);
                // An fdAT chunk begins with its sequence number; the zlib stream starts 4 bytes
                // later.
                EXPECT_EQ(inflated_size(chunk.data.substr(4)), picture_bytes) << "frame " << frames;
            }
        }
        // The controls found in the file must also match the number that acTL announced above.
        EXPECT_EQ(frames, preview.shown);

        // libpng, which knows no animation, reads the still picture: frame 0, here at its own
        // size where the frames are narrow enough.
        RgbImage still;
        std::string error;
        ASSERT_TRUE(read_png(out + "/preview.png", still, error)) << error;
        EXPECT_EQ(still.width, static_cast<int>(preview.width));
        EXPECT_EQ(still.height, static_cast<int>(preview.height));
        RgbImage first_frame;
        ASSERT_TRUE(read_png(out + "/frame-00000.png", first_frame, error)) << error;
        // The pixels can be compared only where the preview was not scaled. The cases 640 and 1000
        // wide are left at the check of their size.
        if (first_frame.width == still.width) {
            EXPECT_TRUE(still.pixels == first_frame.pixels);
        }
    }
}

// Arguments that must be accepted, and what shows that they were understood: the number of
// pictures, their size and, if named, the video.
struct GoodArguments {
    std::vector<std::string> arguments;  // after the folder's option
    std::string out_option;              // --out, or as a user may write it
    int frames;                          // that it plays
    int every;
    int width;  // of its pictures
    int height;
    // Empty when the row writes no video; the test then leaves out the check of the file.
    std::string video;  // a file that it writes in the scratch folder, if any
};

// The number of pictures tells how the tool reckoned. 8 x 5 frames a second is 40. At 10 a second,
// 0.26 s is 2.6 frames and gives 3, 0.24 s is 2.4 and gives 2, and 0.25 s is exactly 2.5 and goes
// up to 3.
const GoodArguments good_arguments[] = {
    // Two whole cycles unless told: 8 x fps frames.
    {{"--size", "32x32", "--fps", "5"}, "--out", 40, 1, 32, 32, ""},
    // --seconds: S x fps frames, rounded to the nearest.
    {{"--size", "32x32", "--fps", "10", "--seconds", "0.26"}, "--out", 3, 1, 32, 32, ""},
    {{"--size", "32x32", "--fps", "10", "--seconds", "0.24"}, "--out", 2, 1, 32, 32, ""},
    {{"--size", "32x32", "--fps", "10", "--seconds", "0.25"}, "--out", 3, 1, 32, 32, ""},
    // The smallest and the largest sides.
    {{"--size", "32x4096", "--frames", "1"}, "--out", 1, 1, 32, 4096, ""},
    {{"--size", "4096x32", "--frames", "2"}, "--out", 2, 1, 4096, 32, ""},
    // Long options with one dash, as in the saver; a video's ending in any case.
    {{"-size", "48x32", "-frames", "5", "-every", "2"}, "-out", 5, 2, 48, 32, ""},
    {{"--size=48x32", "-frames=3", "--video", "@scratch/clip.MP4"},
     "--out",
     3,
     1,
     48,
     32,
     "clip.MP4"},
};

// Options and values are checked by their effect: the names in the folder give frames and every,
// and the first picture gives the width and height.
TEST(CaptureTool, TakesTheArgumentsThatItsHelpGives) {
    int index = 0;
    for (const GoodArguments& good : good_arguments) {
        const std::string scratch = scratch_folder("good_arguments/" + std::to_string(index++));
        const std::string out = scratch + "/out";
        std::vector<std::string> command = {TAMSEL_CAPTURE, good.out_option, out};
        std::string shown;
        for (const std::string& argument : good.arguments) {
            // Here the placeholder has to be the whole argument, unlike in with_paths, which
            // replaces it inside a longer text too.
            command.push_back(argument == "@scratch/clip.MP4" ? scratch + "/clip.MP4" : argument);
            shown += " '" + argument + "'";
        }
        SCOPED_TRACE("arguments:" + shown);

        const ToolRun run = run_tool(command, scratch);
        ASSERT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(files_in(out), expected_files(good.frames, good.every));
        RgbImage first;
        std::string error;
        ASSERT_TRUE(read_png(out + "/frame-00000.png", first, error)) << error;
        EXPECT_EQ(first.width, good.width);
        EXPECT_EQ(first.height, good.height);
        if (!good.video.empty()) {
            const std::string video = file_bytes(scratch + "/" + good.video);
            // An MP4 file starts with a box: 4 bytes of length, then its type, which is "ftyp" for
            // the first one.
            EXPECT_EQ(video.substr(4, 4), "ftyp") << "an MP4 file";
        }
    }
}

// A capture and the frames expected on its contact sheet, in the order of the cells.
struct SheetCase {
    int width;  // of the frames, at most the thumbnails' 160 pixels, so that they are the same
    int height;
    int frames;
    int every;
    // With 40 kept frames and 16 cells, cell i shows frame i x 40 / 16 rounded down: 0, 2, 5, 7
    // and so on to 37. With 16 or fewer kept frames each has its cell.
    std::vector<int> shown;  // the frames in its cells
};

// Up to 16 kept frames, evenly spaced, the first among them; labels wider than the frames, and
// the widest that there can be ("10000 Ascend").
const SheetCase sheet_cases[] = {
    {160, 120, 40, 1, {0, 2, 5, 7, 10, 12, 15, 17, 20, 22, 25, 27, 30, 32, 35, 37}},
    {160, 120, 25, 10, {0, 10, 20}},
    {32, 32, 40, 1, {0, 2, 5, 7, 10, 12, 15, 17, 20, 22, 25, 27, 30, 32, 35, 37}},
    {32, 32, 10001, 10000, {0, 10000}},
};

// The right and bottom edges do not belong to the rectangle: with left 8 and width 32, x runs from
// 8 to 39. Rectangles that touch therefore share no pixel.
bool inside(int x, int y, int left, int top, int width, int height) {
    return x >= left && x < left + width && y >= top && y < top + height;
}

// The size of a cell depends on its label and is not known beforehand, so it is worked out from
// the size of the sheet. Then each pixel is placed in one of three groups: the picture, which must
// equal the frame's file; the rest of the cell, which must hold a label; and the space between
// cells, which must be background.
TEST(CaptureTool, LaysOutTheContactSheetWithEvenlySpacedFramesAndLabelsInTheirCells) {
    // Cells in rows of four, 8 pixels apart and from the edges, on a dark grey; in each the frame
    // (here at its own size) at the top, centred, and its label beneath it.
    constexpr int margin = 8;
    constexpr int columns = 4;
    const std::uint8_t background[3] = {32, 32, 32};
    int index = 0;
    for (const SheetCase& sheet_case : sheet_cases) {
        const int width = sheet_case.width;
        const int height = sheet_case.height;
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        SCOPED_TRACE(size + ", " + std::to_string(sheet_case.frames) + " frames, every " +
                     std::to_string(sheet_case.every));
        const std::string scratch = scratch_folder("sheet/" + std::to_string(index++));
        const std::string out = scratch + "/out";
        const ToolRun run = run_tool(
            {TAMSEL_CAPTURE, "--out", out, "--size", size, "--frames",
             std::to_string(sheet_case.frames), "--every", std::to_string(sheet_case.every)},
            scratch);
        ASSERT_EQ(run.status, 0) << run.errors;

        RgbImage sheet;
        std::string error;
        ASSERT_TRUE(read_png(out + "/contact-sheet.png", sheet, error)) << error;
        const int cells = static_cast<int>(sheet_case.shown.size());
        // A sheet with fewer than four frames is only as wide as it needs: 3 cells make 3 columns,
        // not 4 with a gap.
        const int used_columns = std::min(columns, cells);
        // Rounds up: 16 cells need 4 rows, and 3 cells or 2 need 1.
        const int rows = (cells + columns - 1) / columns;
        // A sheet is one margin plus, for each column, a cell and a margin. Without the first
        // margin its width must therefore divide evenly by the columns. Cells 160 wide give 8 + 4
        // x 168 = 680, and back again (680 - 8) / 4 - 8 = 160.
        ASSERT_EQ((sheet.width - margin) % used_columns, 0) << "sheet width " << sheet.width;
        ASSERT_EQ((sheet.height - margin) % rows, 0) << "sheet height " << sheet.height;
        const int cell_width = (sheet.width - margin) / used_columns - margin;
        const int cell_height = (sheet.height - margin) / rows - margin;
        // A cell may be wider than its frame, as a label can be, but it must be taller, since the
        // label needs room beneath.
        ASSERT_GE(cell_width, width);
        ASSERT_GT(cell_height, height);

        // Marks the pixels that belong to a cell, row after row in one list, for the search
        // between the cells at the end.
        std::vector<bool> in_a_cell(static_cast<std::size_t>(sheet.width) *
                                    static_cast<std::size_t>(sheet.height));
        for (int cell = 0; cell < cells; ++cell) {
            // Cells fill a row before the next begins: cell 5 is in the second column of the
            // second row. With cells 160 wide its left edge is at 8 + 1 x 168 = 176.
            const int left = margin + cell % columns * (cell_width + margin);
            const int top = margin + cell / columns * (cell_height + margin);
            char name[32];
            std::snprintf(name, sizeof name, "frame-%05d.png",
                          sheet_case.shown[static_cast<std::size_t>(cell)]);
            RgbImage frame;
            ASSERT_TRUE(read_png(out + "/" + name, frame, error)) << error;
            // Half of the spare width goes to the left. If it is odd, the division rounds down and
            // the additional pixel is on the right.
            const int picture_left = left + (cell_width - width) / 2;
            bool same = true;
            // Counts the pixels of the cell outside the picture that are not background, which is
            // where the label is. The test asks that something is drawn there, not what it says.
            int ink = 0;
            for (int y = top; y < top + cell_height; ++y) {
                for (int x = left; x < left + cell_width; ++x) {
                    in_a_cell[static_cast<std::size_t>(y) * static_cast<std::size_t>(sheet.width) +
                              static_cast<std::size_t>(x)] = true;
                    const std::uint8_t* pixel = &sheet.pixels[pixel_offset(sheet, x, y)];
                    if (inside(x, y, picture_left, top, width, height)) {
                        // Gathers the result for the whole cell, so that a wrong picture gives one
                        // failure and not one for each of its pixels.
                        same = same &&
                               std::equal(
                                   pixel, pixel + 3,
                                   &frame.pixels[pixel_offset(frame, x - picture_left, y - top)]);
                    } else if (!std::equal(pixel, pixel + 3, background)) {
                        ++ink;
                    }
                }
            }
            EXPECT_TRUE(same) << "cell " << cell << " should show " << name;
            EXPECT_GT(ink, 0) << "cell " << cell << " has no label";
        }
        // Nothing outside the cells: a label that overflows its cell shows here.
        int stray = 0;
        // Runs after all the cells are marked, as a label that overflows may reach into the space
        // before a cell that comes later.
        for (int y = 0; y < sheet.height; ++y) {
            for (int x = 0; x < sheet.width; ++x) {
                const std::uint8_t* pixel = &sheet.pixels[pixel_offset(sheet, x, y)];
                if (!in_a_cell[static_cast<std::size_t>(y) * static_cast<std::size_t>(sheet.width) +
                               static_cast<std::size_t>(x)] &&
                    !std::equal(pixel, pixel + 3, background)) {
                    ++stray;
                }
            }
        }
        EXPECT_EQ(stray, 0) << "pixels drawn between the cells";
    }
}

}  // namespace

namespace {

// The summary of the shared capture: 300 frames, of which 15 are kept. Times, rates and sizes vary
// from run to run and are matched by their form. If capture() gets other numbers, they have to
// change here too.
const std::regex summary_line(
    "tamsel-capture: 300 frames in [0-9.]+ s \\([0-9]+ fps\\): 15 pictures \\([0-9.]+ KiB\\), "
    "contact-sheet.png \\([0-9.]+ KiB\\) and preview.png \\([0-9.]+ KiB\\) in '.*/out'");

// The same capture in three ways: asked for progress into a pipe, told to be quiet, and on a
// terminal without either option. All write into one folder, which at the end must still hold
// exactly one set of pictures.
TEST(CaptureTool, ShowsProgressOnATerminalOrWhenAskedAndNeverWhenQuiet) {
    const std::string scratch = scratch_folder("progress");
    const std::string out = scratch + "/out";

    const ToolRun asked = capture(scratch, out, "7", {"--progress"});
    ASSERT_EQ(asked.status, 0) << asked.errors;
    EXPECT_EQ(asked.output, "");
    // Not a terminal: whole lines, each a state of the bar, then the summary.
    std::istringstream lines(asked.errors);
    std::vector<std::string> shown;
    for (std::string line; std::getline(lines, line);) {
        shown.push_back(line);
    }
    // Needed before back() below, which has no meaning on an empty list.
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(std::regex_match(shown.back(), summary_line)) << shown.back();
    // Runs over all lines but the last, which is the summary. How many states of the bar a run
    // prints depends on its speed, so their number is not checked. The time left may consist of
    // dashes instead of digits.
    for (std::size_t at = 0; at + 1 < shown.size(); ++at) {
        EXPECT_TRUE(std::regex_match(shown[at],
                                     std::regex("tamsel-capture \\[[#.]{30}\\] [0-9]+/300 frames, "
                                                "[0-9]+ fps, [0-9-]+:[0-9-]+ left")))
            << shown[at];
    }

    const ToolRun quiet = capture(scratch, out, "7", {"--quiet"});
    ASSERT_EQ(quiet.status, 0) << quiet.errors;
    EXPECT_EQ(quiet.output + quiet.errors, "");

    // On a terminal (script lends it one) the bar is redrawn in place and the summary ends it.
    const ToolRun terminal = run_tool({"script", "-qec",
                                       std::string("'") + TAMSEL_CAPTURE + "' --out '" + out +
                                           "' --seed 7 --size 160x120 --frames 300 --every 20",
                                       "/dev/null"},
                                      scratch);
    // With -e, script ends with the status of the command that it ran, so this is the tool's own.
    // The terminal merges both of the tool's streams, which is why the text is looked for in the
    // output and not in the errors.
    ASSERT_EQ(terminal.status, 0) << terminal.output;
    const std::string::size_type summary = terminal.output.rfind("tamsel-capture: 300 frames");
    ASSERT_NE(summary, std::string::npos) << terminal.output;
    // "\033[K" clears from the cursor to the end of the line. The search starts at the summary, so
    // that those sent with the bar's earlier redraws do not count.
    EXPECT_NE(terminal.output.find("\033[K", summary), std::string::npos)
        << "the summary clears what is left of the bar";
    EXPECT_EQ(files_in(out), expected_files(300, 20));
}

// What a capture writes to a terminal of `columns` until it has redrawn its bar `redraws` times,
// then, if `later_columns` differs, after the terminal is resized to it (as a window is) and
// `redraws` more; it is stopped there. `resized_at`: where the text after the resize begins.
struct TerminalRun {
    std::string text;
    // Stays npos if the terminal was not resized; the test then treats the whole text as written
    // at the first width.
    std::size_t resized_at = std::string::npos;
    // False when the run was stopped after enough redraws. The quiet case uses it to tell that the
    // capture got to its end.
    bool ended_by_itself = false;
};

// Plays the part of a terminal window: starts the command on a pseudo-terminal, reads what it
// draws, counts the redraws, resizes once if asked and then interrupts it. Both `redraws` counts
// are checked after each read, so the text may hold a few more.
TerminalRun run_on_terminal(const std::vector<std::string>& command, unsigned short columns,
                            unsigned short later_columns, int redraws) {
    // Both lists are prepared before the fork, so that the child only has to exec.
    std::vector<std::string> words = tool_command_words(command);
    std::vector<char*> arguments = exec_arguments(words);

    TerminalRun run;
    winsize size = {};
    // The size is given to forkpty and so holds from the start: the first bar drawn already meets
    // the right width.
    size.ws_row = 24;
    size.ws_col = columns;
    int terminal = -1;
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, &size);
    if (pid == 0) {
        execvp("env", arguments.data());
        _exit(127);
    }
    if (pid < 0) {
        // Without a child there is nothing to read or wait for, so the function returns before the
        // loop with an empty text.
        ADD_FAILURE() << "forkpty failed";
        return run;
    }
    // One limit for the whole run, not for each wait, so that a capture that keeps drawing without
    // an end is stopped as well.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int seen = 0;  // redraws
    bool stopped = false;
    for (;;) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the capture did not end";
            kill(pid, SIGKILL);
            break;
        }
        // Waits a tenth of a second at most, so that the deadline is looked at even while the
        // capture prints nothing.
        pollfd ready = {terminal, POLLIN, 0};
        if (poll(&ready, 1, 100) <= 0) {
            continue;
        }
        char buffer[4096];
        const ssize_t got = read(terminal, buffer, sizeof buffer);
        if (got <= 0) {
            break;  // every end of the terminal's other side is closed
        }
        // After the interrupt the output is still read but no longer kept. If it were left unread,
        // the terminal's buffer could fill and the capture would block in a write instead of
        // ending.
        if (stopped) {
            continue;
        }
        for (ssize_t at = 0; at < got; ++at) {
            run.text += buffer[at];
            // Each redraw returns to the start of the line with "\r", so these are counted as
            // redraws.
            seen += buffer[at] == '\r' ? 1 : 0;
        }
        // The test for npos lets the resize happen once. If both widths are equal this branch is
        // not taken, and the first full count goes on to the interrupt.
        if (seen >= redraws && run.resized_at == std::string::npos && later_columns != columns) {
            size.ws_col = later_columns;
            // Setting the size on this side makes the kernel send SIGWINCH to the programs on the
            // terminal, as happens when a user drags a window.
            ioctl(terminal, TIOCSWINSZ, &size);
            // All that was read so far counts as before the resize. The count starts again at 0 so
            // that as many redraws follow at the new width.
            run.resized_at = run.text.size();
            seen = 0;
        } else if (seen >= redraws) {
            // The signal that Ctrl-C sends. The loop then goes on until the capture has closed the
            // terminal, so that it has time to end in its own way.
            kill(pid, SIGINT);
            stopped = true;
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(terminal);
    run.ended_by_itself = !stopped;
    return run;
}

// The text's lines as a terminal shows them: each "\r" or "\n" starts one, "\033[K" takes no room.
std::vector<std::string> terminal_lines(const std::string& text) {
    // Starts with one empty line, so that back() is valid from the first character on.
    std::vector<std::string> lines(1);
    for (std::size_t at = 0; at < text.size(); ++at) {
        // "\r\n" therefore gives an empty line between the two, as does a "\r" at the very end.
        // The test below passes over empty lines.
        if (text[at] == '\r' || text[at] == '\n') {
            lines.emplace_back();
        } else if (text.compare(at, 3, "\033[K") == 0) {
            // Two here and one from the loop skip the three bytes of the sequence, which would
            // otherwise be counted into the width of the line.
            at += 2;
        } else {
            lines.back() += text[at];
        }
    }
    return lines;
}

// A bar wider than its terminal would wrap, and "\r" would then return only to the start of its
// last row and leave the rest standing. The test therefore measures each line drawn, at fixed
// widths and across a resize.
TEST(CaptureTool, FitsItsProgressBarToTheTerminalAsWideAsItIsAtEachRedraw) {
    const struct {
        unsigned short columns;
        unsigned short later_columns;
        // What must survive at that width. At 40 columns it is the count of frames, at 50
        // something has to follow the count, and at 80 the bar begins with the tool's name.
        const char* kept;  // in every line of the bar
    } cases[] = {{40, 40, "/100000 frames"},
                 {50, 50, "/100000 frames, "},
                 {80, 80, "tamsel-capture ["},
                 {80, 40, "/100000 frames"}};
    int index = 0;
    for (const auto& terminal : cases) {
        SCOPED_TRACE(std::to_string(terminal.columns) + " columns, then " +
                     std::to_string(terminal.later_columns));
        const std::string scratch = scratch_folder("terminal/" + std::to_string(index++));
        const TerminalRun run =
            run_on_terminal({TAMSEL_CAPTURE, "--out", scratch + "/out", "--size", "32x32",
                             "--frames", "100000", "--every", "1000"},
                            terminal.columns, terminal.later_columns, 4);
        // With 100000 frames the run should be interrupted long before its end. One that ended by
        // itself did not draw the redraws that were asked for.
        ASSERT_FALSE(run.ended_by_itself) << run.text;

        // Without a resize resized_at is npos, and the smaller of the two is the length of the
        // text, so all of it counts as before.
        const std::string before = run.text.substr(0, std::min(run.resized_at, run.text.size()));
        const std::string after =
            run.resized_at == std::string::npos ? "" : run.text.substr(run.resized_at);
        std::vector<std::pair<std::string, std::size_t>> lines;  // each with its terminal's width
        for (const std::string& line : terminal_lines(before)) {
            lines.emplace_back(line, terminal.columns);
        }
        // A redraw under way as the terminal was resized may still have the earlier width.
        int skipped = 0;
        // The first two lines after the resize, empty ones included, may have the larger of the
        // two widths; from the third on the new one holds. For 80 then 40 columns that means 80,
        // 80, 40, 40 and so on.
        for (const std::string& line : terminal_lines(after)) {
            lines.emplace_back(line, skipped++ < 2
                                         ? std::max(terminal.columns, terminal.later_columns)
                                         : terminal.later_columns);
        }
        int bars = 0;
        for (const auto& [line, width] : lines) {
            if (line.empty()) {
                continue;
            }
            ++bars;
            // Bytes are compared with columns, which works as long as the bar is drawn with plain
            // ASCII characters.
            EXPECT_LE(line.size(), width) << "'" << line << "'";
            EXPECT_NE(line.find(terminal.kept), std::string::npos) << "'" << line << "'";
        }
        // Makes sure that the loop has measured something: without any bar, all the checks inside
        // it would be passed over.
        EXPECT_GE(bars, 4);
    }

    // Quiet: nothing, on a terminal too.
    const std::string scratch = scratch_folder("terminal/quiet");
    // 1000 redraws are far more than 30 frames could cause, so the run is not interrupted and must
    // come to its own end. Both widths are 80, so it is not resized either.
    const TerminalRun quiet = run_on_terminal(
        {TAMSEL_CAPTURE, "--out", scratch + "/out", "--size", "32x32", "--frames", "30", "--quiet"},
        80, 80, 1000);
    EXPECT_TRUE(quiet.ended_by_itself);
    EXPECT_EQ(quiet.text, "");
}

}  // namespace
