// What tamsel-saver brings besides itself, as installed: the places each host looks in, a desktop
// entry and settings that their validators accept, settings that offer only what the saver takes,
// and its --help and --version.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/tool_run.h"

namespace {

const std::string saver = TAMSEL_SAVER;

class SaverFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        scratch = scratch_folder(std::string("saver_files/") +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    std::string scratch;
};

// One installation of the build (two at once would write the same files in the build folder).
TEST_F(SaverFiles, InstallWhereEachHostLooksAndPassTheirValidators) {
    const std::string prefix = scratch + "/prefix";
    const ToolRun install =
        run_tool({TAMSEL_CMAKE, "--install", TAMSEL_BUILD_DIR, "--prefix", prefix}, scratch);
    ASSERT_EQ(install.status, 0) << install.output << install.errors;
    const std::string installed = prefix + "/libexec/xscreensaver/tamsel-saver";
    const std::string settings = prefix + "/share/xscreensaver/config/tamsel-saver.xml";
    const std::string entry = prefix + "/share/applications/screensavers/tamsel-saver.desktop";
    struct stat status {};
    ASSERT_EQ(stat(installed.c_str(), &status), 0) << installed;
    EXPECT_NE(status.st_mode & S_IXOTH, 0u) << installed << " is not executable";
    for (const std::string& file : {settings, entry, prefix + "/share/man/man6/tamsel-saver.6"}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(file)) << file;
    }
    const ToolRun version = run_tool({installed, "--version"}, scratch);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output, "tamsel-saver " TAMSEL_VERSION "\n");

    // The entry names the saver where this installation put it.
    const std::string entry_text = file_bytes(entry);
    EXPECT_NE(entry_text.find("\nExec=" + installed + "\n"), std::string::npos) << entry_text;
    EXPECT_NE(entry_text.find("\nTryExec=" + installed + "\n"), std::string::npos) << entry_text;
    const ToolRun entry_check = run_tool({"desktop-file-validate", entry}, scratch);
    EXPECT_EQ(entry_check.status, 0) << entry_check.output << entry_check.errors;
    // A hint remains that a screen saver's entry has no main category of the menus, which is as
    // it should be.
    EXPECT_EQ(entry_check.output.find("error"), std::string::npos) << entry_check.output;
    const ToolRun settings_check = run_tool({"xmllint", "--noout", settings}, scratch);
    EXPECT_EQ(settings_check.status, 0) << settings_check.errors;

    // The manual page names the files where this installation put them, the script among them.
    const std::string script = prefix + "/share/tamsel/add-to-xscreensaver";
    const std::string page = file_bytes(prefix + "/share/man/man6/tamsel-saver.6");
    for (const std::string& file :
         {installed, settings, entry, script, prefix + "/share/tamsel/add-to-autostart"}) {
        EXPECT_NE(page.find("\n.I " + file + "\n"), std::string::npos) << file << "\n" << page;
    }
    EXPECT_EQ(page.find("@"), std::string::npos) << "a setting left unset in the page";
    EXPECT_EQ(page.find("/usr/local"), std::string::npos) << page;
    // The README in the documentation's place, and the script, which adds this installation's
    // saver when it is given none.
    EXPECT_EQ(file_bytes(prefix + "/share/doc/tamsel/README.md"),
              file_bytes(TAMSEL_SOURCE_DIR "/README.md"));
    // Beside it, every reference page and picture that it and those pages link to, so that the
    // links of the installed documentation lead somewhere.
    const std::string documentation = prefix + "/share/doc/tamsel";
    ASSERT_TRUE(std::filesystem::is_directory(documentation + "/docs")) << documentation;
    std::vector<std::filesystem::path> pages = {documentation + "/README.md"};
    for (const auto& file : std::filesystem::directory_iterator(documentation + "/docs")) {
        if (file.path().extension() == ".md") {
            pages.push_back(file.path());
        }
    }
    ASSERT_GT(pages.size(), 1u) << "no reference pages in " << documentation << "/docs";
    const std::regex link(R"(\]\(([^):#]+)(#[^)]*)?\))");
    for (const auto& page : pages) {
        const std::string text = file_bytes(page);
        EXPECT_FALSE(text.empty()) << page;
        for (std::sregex_iterator found(text.begin(), text.end(), link), end; found != end;
             ++found) {
            const std::filesystem::path target = page.parent_path() / (*found)[1].str();
            EXPECT_TRUE(std::filesystem::is_regular_file(target))
                << page << " links to " << (*found)[1] << ", which is not installed";
        }
    }
    ASSERT_EQ(stat(script.c_str(), &status), 0) << script;
    EXPECT_NE(status.st_mode & S_IXOTH, 0u) << script << " is not executable";
    const std::string home = scratch + "/home";
    std::filesystem::create_directories(home);
    const ToolRun added = run_tool({"env", "HOME=" + home, script}, scratch);
    EXPECT_EQ(added.status, 0) << added.errors;
    EXPECT_NE(file_bytes(home + "/.xscreensaver").find("\"Tamsel\"  " + installed + " --root"),
              std::string::npos)
        << file_bytes(home + "/.xscreensaver");
    // And the script that starts the saver at login, which names this installation's saver.
    const std::string autostart = prefix + "/share/tamsel/add-to-autostart";
    ASSERT_EQ(stat(autostart.c_str(), &status), 0) << autostart;
    EXPECT_NE(status.st_mode & S_IXOTH, 0u) << autostart << " is not executable";
    const ToolRun started =
        run_tool({"env", "-u", "XDG_CONFIG_HOME", "HOME=" + home, autostart}, scratch);
    EXPECT_EQ(started.status, 0) << started.errors;
    EXPECT_NE(file_bytes(home + "/.config/autostart/tamsel-saver.desktop")
                  .find("\nExec=" + installed + " --idle 300\n"),
              std::string::npos)
        << file_bytes(home + "/.config/autostart/tamsel-saver.desktop");
}

// The settings dialog builds the saver's command line from the settings file: the fixed
// arguments, and each number's switch with a value from its range. The saver takes every one of
// them (it checks each before it reaches --help, which then ends it with status 0).
TEST_F(SaverFiles, TheSettingsOfferOnlyWhatTheSaverTakes) {
    const std::string xml = file_bytes(TAMSEL_SOURCE_DIR "/saver/tamsel-saver.xml");
    ASSERT_FALSE(xml.empty());
    const std::regex element(R"(<(command|number)\b([^>]*)/>)");
    const std::regex attribute(R"re(([\w-]+)="([^"]*)")re");
    std::vector<std::string> fixed;
    std::vector<std::map<std::string, std::string>> numbers;
    for (std::sregex_iterator found(xml.begin(), xml.end(), element), end; found != end; ++found) {
        std::map<std::string, std::string> values;
        const std::string attributes = (*found)[2];
        for (std::sregex_iterator pair(attributes.begin(), attributes.end(), attribute);
             pair != end; ++pair) {
            values[(*pair)[1]] = (*pair)[2];
        }
        if ((*found)[1] == "command") {
            fixed.push_back(values["arg"]);
        } else {
            numbers.push_back(values);
        }
    }
    ASSERT_EQ(fixed, std::vector<std::string>{"--root"});
    std::vector<std::string> switches;
    for (const auto& number : numbers) {
        const std::string arg = number.at("arg");
        ASSERT_EQ(arg.substr(arg.size() - 2), " %") << arg;
        const std::string option = arg.substr(0, arg.size() - 2);
        switches.push_back(option);
        for (const char* bound : {"low", "default", "high"}) {
            const std::string value = number.at(bound);
            const ToolRun run = run_tool({saver, "--root", option, value, "--help"}, scratch);
            EXPECT_EQ(run.status, 0) << option << " " << value << ": " << run.errors;
        }
    }
    EXPECT_EQ(switches, (std::vector<std::string>{"--fps", "--seed"}));
}

TEST_F(SaverFiles, HelpAndVersionGoToStandardOutput) {
    const ToolRun help = run_tool({saver, "--help"}, scratch);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.errors, "");
    EXPECT_EQ(help.output.rfind("Usage: tamsel-saver ", 0), 0u) << help.output;
    for (const char* option : {"--root", "--window-id", "--fullscreen", "--cover", "--wallpaper",
                               "--fps", "--seed", "--max-pixels", "--on-battery", "--help",
                               "--version", "XSCREENSAVER_WINDOW", "WAYLAND_DISPLAY"}) {
        EXPECT_NE(help.output.find(option), std::string::npos) << option;
    }
    const ToolRun single_dash = run_tool({saver, "-help"}, scratch);
    EXPECT_EQ(single_dash.output, help.output);
    const ToolRun version = run_tool({saver, "-version"}, scratch);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output, "tamsel-saver " TAMSEL_VERSION "\n");
}

// What --help lists, the guide's usage line and table of options and the manual page list too,
// with the same frame rates by default.
TEST_F(SaverFiles, TheGuideAndTheManualPageListEveryOptionThatHelpLists) {
    const std::string help = run_tool({saver, "--help"}, scratch).output;
    const std::string guide = file_bytes(TAMSEL_SOURCE_DIR "/docs/saver.md");
    const std::string manual = file_bytes(TAMSEL_SOURCE_DIR "/saver/tamsel-saver.6.in");
    ASSERT_FALSE(guide.empty());
    ASSERT_FALSE(manual.empty());
    std::smatch found;
    ASSERT_TRUE(
        std::regex_search(guide, found, std::regex(R"(\n +\./build/tamsel-saver ([^\n]*))")))
        << "no usage line in docs/saver.md";
    const std::string usage = found[1];
    std::vector<std::string> options;
    const std::regex listed(R"((?:^|\n)  (--[a-z-]+))");
    for (std::sregex_iterator option(help.begin(), help.end(), listed), end; option != end;
         ++option) {
        options.push_back((*option)[1]);
    }
    EXPECT_GE(options.size(), 9u) << help;
    for (const std::string& option : options) {
        if (option != "--help" && option != "--version") {
            EXPECT_NE(usage.find(option), std::string::npos) << option << " not in: " << usage;
        }
        EXPECT_TRUE(std::regex_search(guide, std::regex("\n\\| [^\n]*`" + option + "[ `]")))
            << option << " not in the guide's table";
        std::string in_roff;
        for (const char c : option) {
            in_roff += c == '-' ? std::string(R"(\\-)") : std::string(1, c);
        }
        EXPECT_TRUE(std::regex_search(manual, std::regex("\n\\.BI? " + in_roff + "\\b")))
            << option << " not in the manual page's options";
    }
    ASSERT_TRUE(std::regex_search(
        help, found, std::regex(R"(--fps N .*\(default (\d+); (\d+) for --wallpaper\))")))
        << help;
    const std::string rates = std::string(found[1]) + "; " + std::string(found[2]);
    ASSERT_TRUE(std::regex_search(guide, found, std::regex(R"(\n\| `--fps N` \| ([^|]*)\|)")));
    EXPECT_EQ(std::string(found[1]), rates + " for `--wallpaper` ");
    EXPECT_NE(manual.find("(default " + rates + " for"), std::string::npos);
}

}  // namespace
