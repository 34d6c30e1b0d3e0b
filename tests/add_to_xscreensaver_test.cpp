// scripts/add-to-xscreensaver.sh on the ~/.xscreensaver files a user may have: the saver joins
// the end of the programs: list, nothing else changes, and the file as it was is kept.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/tool_run.h"

namespace {

// The macro is a string literal that the compiler joins to the path, so the script is the one in
// the source tree.
const std::string script = TAMSEL_SOURCE_DIR "/scripts/add-to-xscreensaver.sh";

// The temporary stream closes at the end of the statement, so the text is written out before the
// script runs. Binary mode keeps each byte as given.
void write_file(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Every "@saver" replaced by the path.
std::string with_saver(std::string text, const std::string& saver) {
    // The search goes on after the inserted path, so a path that itself contains "@saver" is not
    // expanded again and the loop ends.
    for (std::size_t at = text.find("@saver"); at != std::string::npos;
         at = text.find("@saver", at + saver.size())) {
        text.replace(at, 6, saver);
    }
    return text;
}

// One run of the script: the file before it, the file expected after it, and whether a copy of the
// old one must appear. In both texts "@saver" stands for the saver's path, which is known only
// once SetUp has run.
struct Case {
    const char* what;
    std::optional<std::string> before;  // no file at all when empty
    std::string after;
    bool backed_up;
};

// Resources without a programs: list, ending in a newline so that more can be appended. It must
// stay above the cases, whose initializers read it.
const std::string settings = "timeout:\t0:10:00\nmode:\t\tone\nselected:\t1\n";

// In these literals \\n is a backslash and an n, the mark that ends a list entry, while \\\n is a
// backslash before a real line break, which continues the resource. Joining the list therefore
// turns the last "maze --root \\n\n" into "maze --root \\n\\\n" and puts the new entry on the next
// line. Where the saver is listed already, the text stays the same and no backup is expected.
const Case cases[] = {
    {"no file yet", std::nullopt, "programs:\t\\\n  \"Tamsel\"  @saver --root  \\n\n", false},
    {"a list as xscreensaver-settings writes it, with settings around it",
     settings + "programs:\t\t\t\t\t      \\\n\t\t\t\tmaze --root\t\t\t\t    \\n\\\n" +
         "  - GL: \t\t\t\tcubes --root\t\t\t    \\n\\\n\t\t\t\tother --root\t\t\t    \\n\n" +
         "\nfade:\t\tFalse\n",
     settings + "programs:\t\t\t\t\t      \\\n\t\t\t\tmaze --root\t\t\t\t    \\n\\\n" +
         "  - GL: \t\t\t\tcubes --root\t\t\t    \\n\\\n\t\t\t\tother --root\t\t\t    \\n\\\n" +
         "  \"Tamsel\"  @saver --root  \\n\n\nfade:\t\tFalse\n",
     true},
    {"a list of one entry on the resource's own line", "programs: maze --root \\n\nlock: False\n",
     "programs: maze --root \\n\\\n  \"Tamsel\"  @saver --root  \\n\nlock: False\n", true},
    {"an empty list", "programs:\nlock: False\n",
     "programs:\\\n  \"Tamsel\"  @saver --root  \\n\nlock: False\n", true},
    {"an empty list that goes on to a blank line", "programs:\t\\\n\nlock: False\n",
     "programs:\t\\\n\\\n  \"Tamsel\"  @saver --root  \\n\nlock: False\n", true},
    {"a last entry without its \\n", "programs:\t\\\n  maze --root\n",
     "programs:\t\\\n  maze --root \\n\\\n  \"Tamsel\"  @saver --root  \\n\n", true},
    {"no programs: resource", settings,
     settings + "programs:\t\\\n  \"Tamsel\"  @saver --root  \\n\n", true},
    {"the saver there already, disabled", "programs:\t\\\n  - @saver --root \\n\nlock: False\n",
     "programs:\t\\\n  - @saver --root \\n\nlock: False\n", false},
    {"tamsel-saver there already under another path",
     "programs:\t\\\n  maze --root \\n\\\n  /opt/tamsel-saver --fps 30 \\n\n",
     "programs:\t\\\n  maze --root \\n\\\n  /opt/tamsel-saver --fps 30 \\n\n", false},
    {"a comment naming tamsel-saver outside the list",
     "! tamsel-saver: see below\nprograms:\t\\\n  maze --root \\n\n",
     "! tamsel-saver: see below\nprograms:\t\\\n  maze --root \\n\\\n  \"Tamsel\"  @saver --root  "
     "\\n\n",
     true},
};

class AddToXscreensaver : public ::testing::Test {
  protected:
    void SetUp() override {
        // A folder for each test: ctest runs them side by side.
        scratch = scratch_folder(std::string("add_to_xscreensaver/") +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        home = scratch + "/home";
        std::filesystem::create_directories(home);
        std::filesystem::create_directories(scratch + "/bin");
        saver = scratch + "/bin/tamsel-saver";
        write_file(saver, "#!/bin/sh\n");
        chmod(saver.c_str(), 0755);
    }

    // HOME is set through env for the child alone, so the script works on the scratch home and not
    // on that of whoever runs the tests. Starting it with sh needs no executable bit on the
    // script.
    ToolRun add(const std::vector<std::string>& arguments) {
        std::vector<std::string> command = {"env", "HOME=" + home, "sh", script};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return run_tool(command, scratch);
    }

    std::string scratch;
    std::string home;
    std::string saver;
};

TEST_F(AddToXscreensaver, AddsTheSaverAtTheEndOfTheListAndKeepsTheFileAsItWas) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty home; a .bak left by the case before would spoil the
        // checks of the files present.
        std::filesystem::remove_all(home);
        std::filesystem::create_directories(home);
        const std::string file = home + "/.xscreensaver";
        if (c.before) {
            write_file(file, with_saver(*c.before, saver));
            // Unlike the 0644 that a common umask of 022 gives, so that the comparison of modes
            // below can notice if just one of the two files fell back to the default.
            chmod(file.c_str(), 0640);
        }
        const ToolRun run = add({saver});
        // A failed run ends the whole test here, while the EXPECT checks below let the remaining
        // cases go on.
        ASSERT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(file_bytes(file), with_saver(c.after, saver));
        EXPECT_EQ(std::filesystem::exists(file + ".bak"), c.backed_up);
        // A case with backed_up set must have a before text, which is dereferenced here.
        if (c.backed_up) {
            EXPECT_EQ(file_bytes(file + ".bak"), with_saver(*c.before, saver));
            EXPECT_EQ(std::filesystem::status(file).permissions(),
                      std::filesystem::status(file + ".bak").permissions());
        }
        // The vectors are compared in order, the file before its backup. The full list also
        // catches a temporary file left behind.
        std::vector<std::string> expected_files = {".xscreensaver"};
        if (c.backed_up) {
            expected_files.push_back(".xscreensaver.bak");
        }
        EXPECT_EQ(files_in(home), expected_files) << "nothing else is left in the home folder";
    }
}

// The home folder holds only a link, so the edit and the backup must land beside its target. As
// .bak is taken there, the old text is expected in .bak.1 and the earlier backup stays untouched.
TEST_F(AddToXscreensaver, KeepsEveryEarlierBackupAndFollowsALinkedFile) {
    const std::string target = scratch + "/dotfiles-xscreensaver";
    const std::string original = "programs:\t\\\n  maze --root \\n\n";
    write_file(target, original);
    std::filesystem::create_symlink(target, home + "/.xscreensaver");
    write_file(target + ".bak", "an earlier backup\n");
    const ToolRun run = add({saver});
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_TRUE(std::filesystem::is_symlink(home + "/.xscreensaver")) << "the link was replaced";
    EXPECT_EQ(file_bytes(target),
              with_saver("programs:\t\\\n  maze --root \\n\\\n  \"Tamsel\"  @saver --root  \\n\n",
                         saver));
    EXPECT_EQ(file_bytes(target + ".bak"), "an earlier backup\n");
    EXPECT_EQ(file_bytes(target + ".bak.1"), original);
}

TEST_F(AddToXscreensaver, RefusesSaversThatAreNotThereOrThatTheShellWouldChange) {
    const std::string spaced = scratch + "/a folder/tamsel-saver";
    std::filesystem::create_directories(scratch + "/a folder");
    write_file(spaced, "#!/bin/sh\n");
    chmod(spaced.c_str(), 0755);
    // The file exists and is executable, like the one in the folder with a space, so only the
    // characters of its path can cause the refusal.
    const std::string with_dollar = scratch + "/bin/tamsel-$saver";
    write_file(with_dollar, "#!/bin/sh\n");
    chmod(with_dollar.c_str(), 0755);
    struct Refusal {
        std::vector<std::string> arguments;
        std::string message;
    };
    // Each row has one thing wrong. The folder is there because directories usually carry the
    // executable bit too, so testing that bit alone would accept it; the last row pairs a good
    // saver with one argument too many.
    const Refusal refusals[] = {
        {{scratch + "/missing"}, "'" + scratch + "/missing' is not an executable file"},
        {{scratch + "/bin"}, "'" + scratch + "/bin' is not an executable file"},
        {{spaced}, "'" + spaced + "' has characters that the shell would change; move it"},
        {{with_dollar},
         "'" + with_dollar + "' has characters that the shell would change; move it"},
        {{saver, "extra"}, "usage: add-to-xscreensaver.sh [SAVER]"},
    };
    const std::string file = home + "/.xscreensaver";
    // A successful run would add a programs: list to this text, as the case without that resource
    // shows, so finding it unchanged proves that the refusal came before any write.
    write_file(file, settings);
    for (const Refusal& refusal : refusals) {
        const ToolRun run = add(refusal.arguments);
        EXPECT_EQ(run.status, 2) << refusal.message;
        EXPECT_EQ(run.errors, "add-to-xscreensaver.sh: " + refusal.message + "\n");
        EXPECT_EQ(file_bytes(file), settings) << refusal.message;
        EXPECT_EQ(files_in(home), std::vector<std::string>{".xscreensaver"});
    }
}

}  // namespace
