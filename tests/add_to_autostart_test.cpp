// scripts/add-to-autostart.sh: the desktop entry that starts `tamsel-saver --idle` at login, as
// desktop-file-validate accepts it; its own file rewritten, a user's kept; --remove takes away
// only its own; bad values change nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/tool_run.h"

namespace {

// TAMSEL_SOURCE_DIR has to be a string literal, since the compiler joins it to the rest of the
// path.
const std::string script = TAMSEL_SOURCE_DIR "/scripts/add-to-autostart.sh";

// Replaces what the file held. The stream is a temporary that closes at the end of the statement,
// so the text is in the file before the caller goes on. A failed open goes unreported: the folder
// must exist beforehand.
void write_file(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The whole file as the script must write it, compared byte for byte, so a change of wording there
// needs the same change here. The time goes in twice: "90" gives both "idle for 90 seconds" and
// "--idle 90".
std::string entry(const std::string& saver, const std::string& seconds) {
    return "[Desktop Entry]\nType=Application\nName=Tamsel screen saver\n"
           "Comment=Covers the screens with the Tamsel animation once the session has been idle "
           "for " +
           seconds + " seconds\nExec=" + saver + " --idle " + seconds +
           "\nNoDisplay=true\nX-GNOME-Autostart-enabled=true\n"
           "X-Tamsel-Written-By=add-to-autostart\n";
}

// Gives each test a home of its own under a folder named after the test, so that no run touches
// the autostart folder of whoever runs the suite.
class AddToAutostart : public ::testing::Test {
  protected:
    void SetUp() override {
        scratch = scratch_folder(std::string("add_to_autostart/") +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        home = scratch + "/home";
        folder = home + "/.config/autostart";
        file = folder + "/tamsel-saver.desktop";
        // Only the home is made, not the autostart folder in it: tests check that a refused run
        // creates nothing there.
        std::filesystem::create_directories(home);
        std::filesystem::create_directories(scratch + "/bin");
        saver = scratch + "/bin/tamsel-saver";
        write_file(saver, "#!/bin/sh\n");
        // The script refuses a saver that is not an executable file, so the mode matters as much
        // as the file.
        chmod(saver.c_str(), 0755);
    }

    ToolRun add(const std::vector<std::string>& arguments,
                const std::vector<std::string>& settings = {}) {
        std::vector<std::string> command = {"env", "-u", "XDG_CONFIG_HOME", "HOME=" + home};
        // The settings follow `-u XDG_CONFIG_HOME`, so a test can set that variable again, and
        // come before `sh`, because env takes the first word without an equals sign as the
        // command.
        command.insert(command.end(), settings.begin(), settings.end());
        command.insert(command.end(), {"sh", script});
        command.insert(command.end(), arguments.begin(), arguments.end());
        return run_tool(command, scratch);
    }

    std::string scratch;
    std::string home;
    std::string folder;
    std::string file;
    std::string saver;
};

TEST_F(AddToAutostart, WritesAnEntryThatValidatesAndRewritesItsOwn) {
    // An empty argument is still an argument: it must be refused, not taken as the default time.
    ToolRun run = add({"", saver});
    EXPECT_EQ(run.status, 2) << "an empty time is no time";
    EXPECT_FALSE(std::filesystem::exists(folder));

    run = add({"300", saver});
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(file_bytes(file), entry(saver, "300"));
    const ToolRun valid = run_tool({"desktop-file-validate", file}, scratch);
    EXPECT_EQ(valid.status, 0) << valid.output << valid.errors;
    // The validator can print warnings and still exit with 0, so its silence is checked too.
    EXPECT_EQ(valid.output + valid.errors, "");

    // Its own file is its to change: no backup.
    run = add({"90", saver});
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(file_bytes(file), entry(saver, "90"));
    EXPECT_EQ(files_in(folder), std::vector<std::string>{"tamsel-saver.desktop"});

    // Where XDG_CONFIG_HOME says.
    const std::string config = scratch + "/config";
    run = add({"60", saver}, {"XDG_CONFIG_HOME=" + config});
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(file_bytes(config + "/autostart/tamsel-saver.desktop"), entry(saver, "60"));
}

TEST_F(AddToAutostart, FiveMinutesWhereNoTimeIsGiven) {
    // The saver found where an installation puts it is not there in the test: it is named
    // instead, which needs the time; without either, the script says how to name it.
    const ToolRun run = add({});
    // What is right depends on the machine: with a saver installed in either place the script must
    // succeed, otherwise it must refuse.
    if (!std::filesystem::exists("/usr/libexec/xscreensaver/tamsel-saver") &&
        !std::filesystem::exists("/usr/local/libexec/xscreensaver/tamsel-saver")) {
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.errors,
                  "add-to-autostart.sh: tamsel-saver is not installed (make install), or name it: "
                  "add-to-autostart.sh SECONDS SAVER\n");
    } else {
        ASSERT_EQ(run.status, 0) << run.errors;
        // The line's end is part of the search, so that a time such as 3000 does not match.
        EXPECT_NE(file_bytes(file).find(" --idle 300\n"), std::string::npos) << file_bytes(file);
    }
}

TEST_F(AddToAutostart, AUsersFileIsKeptAndNeverRemoved) {
    std::filesystem::create_directories(folder);
    const std::string theirs = "[Desktop Entry]\nType=Application\nName=Mine\nExec=true\n";
    write_file(file, theirs);
    // With the first backup name taken, the user's file has to go to `.bak.1`, and the earlier
    // backup must keep its bytes.
    write_file(file + ".bak", "an earlier backup\n");
    ToolRun run = add({"--remove"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, "add-to-autostart.sh: " + file +
                              " was not written by add-to-autostart.sh; it is left as it is\n");
    EXPECT_EQ(file_bytes(file), theirs);

    run = add({"120", saver});
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(file_bytes(file), entry(saver, "120"));
    EXPECT_EQ(file_bytes(file + ".bak"), "an earlier backup\n");
    EXPECT_EQ(file_bytes(file + ".bak.1"), theirs);

    run = add({"--remove"});
    ASSERT_EQ(run.status, 0) << run.errors;
    // Removal takes only the script's own entry: both backups stay, and the user's file is not
    // moved back into place.
    EXPECT_EQ(files_in(folder),
              (std::vector<std::string>{"tamsel-saver.desktop.bak", "tamsel-saver.desktop.bak.1"}));
    run = add({"--remove"});
    EXPECT_EQ(run.status, 0) << "nothing to remove is no fault";
}

TEST_F(AddToAutostart, BadValuesChangeNothing) {
    const std::string spaced = scratch + "/a folder/tamsel-saver";
    std::filesystem::create_directories(scratch + "/a folder");
    write_file(spaced, "#!/bin/sh\n");
    // Executable like the good saver, so that only the space in its path can be the reason for the
    // refusal.
    chmod(spaced.c_str(), 0755);
    const std::string not_a_number = " is not a whole number of seconds from 1 to 4294967";
    // The times stand just outside the range at both ends, 0 and 4294968, and one has twenty
    // digits, more than a 64-bit integer holds.
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } refusals[] = {
        {{"0", saver}, "'0'" + not_a_number},
        {{"-5", saver}, "'-5'" + not_a_number},
        {{"abc", saver}, "'abc'" + not_a_number},
        {{"4294968", saver}, "'4294968'" + not_a_number},
        {{"99999999999999999999", saver}, "'99999999999999999999'" + not_a_number},
        {{"60", scratch + "/missing"}, "'" + scratch + "/missing' is not an executable file"},
        {{"60", spaced},
         "'" + spaced + "' has characters that a desktop entry would need quoted; move it"},
        {{"60", saver, "extra"}, "usage: add-to-autostart.sh [SECONDS [SAVER]] | --remove"},
        {{"--remove", "60"}, "usage: add-to-autostart.sh [SECONDS [SAVER]] | --remove"},
    };
    for (const auto& refusal : refusals) {
        const ToolRun run = add(refusal.arguments);
        EXPECT_EQ(run.status, 2) << refusal.message;
        EXPECT_EQ(run.errors, "add-to-autostart.sh: " + refusal.message + "\n");
        // All cases share one home, which must stay empty: even a `.config` folder left behind by
        // a refused run would show here.
        EXPECT_EQ(files_in(home), std::vector<std::string>{}) << refusal.message;
    }
}

}  // namespace
