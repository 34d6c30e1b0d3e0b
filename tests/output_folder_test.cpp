// The capture's move into place when a rename is refused part way: every move made so far is
// undone, last first, and the undo goes on past a file that it cannot put back, naming it.
// rename is stood in for here, so that any one call of it can be refused.
#include "capture/output_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/tool_run.h"

namespace {

using Rename = std::pair<std::string, std::string>;

std::vector<Rename> renames;    // every call, in order
std::set<std::size_t> refused;  // the numbers of the calls that fail, from 0

}  // namespace

extern "C" int rename(const char* from, const char* to) noexcept {
    const bool refuse = refused.count(renames.size()) != 0;
    renames.emplace_back(from, to);
    if (refuse) {
        errno = EACCES;
        return -1;
    }
    return renameat(AT_FDCWD, from, AT_FDCWD, to);
}

namespace {

void write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

struct UndoCase {
    const char* name;
    std::size_t failing_move;            // the call that stops the move into place
    std::set<std::size_t> failing_undo;  // of the undo's calls, counted from the first
};

// The folder holds an earlier capture's frames 0 and 1 and preview, and a stale frame 9; the
// capture writes frames 0 and 1 and a preview. Its renames: the three earlier files and the
// stale frame moved aside (calls 0 to 3), then its three files moved in (4 to 6).
const UndoCase undo_cases[] = {
    {"the second file moved in is refused", 5, {}},
    {"the last file moved in is refused", 6, {}},
    {"the third file moved aside is refused", 2, {}},
    {"the first rename is refused", 0, {}},
    {"and the earlier preview cannot go back", 5, {2}},
    {"and neither the first new frame nor the earlier frame 1 can go back", 5, {0, 3}},
};

TEST(CaptureOutputFolder, AFailedMoveIntoPlaceIsUndoneLastFirstAndNamesWhatCannotGoBack) {
    int index = 0;
    for (const UndoCase& undo : undo_cases) {
        SCOPED_TRACE(undo.name);
        const std::string folder = scratch_folder("output-folder/" + std::to_string(index++));
        const std::vector<std::string> earlier_names = {"frame-00000.png", "frame-00001.png",
                                                        "frame-00009.png", "preview.png"};
        for (const std::string& name : earlier_names) {
            write(folder + "/" + name, "earlier " + name);
        }
        write(folder + "/notes.txt", "notes");

        CaptureOutput output;
        std::string error;
        ASSERT_TRUE(prepare_output_folder(output, folder, 2, 1, error)) << error;
        for (const char* name : {"frame-00000.png", "frame-00001.png", "preview.png"}) {
            write(staged_file(output.pictures, name), std::string("new ") + name);
        }
        const std::string staging = output.pictures.staging;
        renames.clear();
        refused = {undo.failing_move};
        for (const std::size_t call : undo.failing_undo) {
            refused.insert(undo.failing_move + 1 + call);
        }
        const bool in_place = put_output_in_place(output, error);
        refused.clear();
        EXPECT_FALSE(in_place);

        // The moves made, then their undo: each the other way, last first.
        ASSERT_GT(renames.size(), undo.failing_move);
        const std::vector<Rename> moves(renames.begin(), renames.begin() + undo.failing_move);
        std::vector<Rename> expected_undo;
        for (auto move = moves.rbegin(); move != moves.rend(); ++move) {
            expected_undo.emplace_back(move->second, move->first);
        }
        EXPECT_EQ(std::vector<Rename>(renames.begin() + undo.failing_move + 1, renames.end()),
                  expected_undo);

        std::string expected_error = "cannot put the capture in place at '" +
                                     renames[undo.failing_move].second + "': Permission denied";
        std::set<std::string> not_back;
        for (std::size_t call = 0; call < expected_undo.size(); ++call) {
            if (undo.failing_undo.count(call) != 0) {
                expected_error += "; cannot put back '" + expected_undo[call].second +
                                  "': Permission denied, it is '" + expected_undo[call].first + "'";
                not_back.insert(expected_undo[call].second);
            }
        }
        EXPECT_EQ(error, expected_error);

        // Every earlier file that could go back has its bytes again; one that could not is
        // still where the message says, and its hidden folder is kept.
        discard_output(output);
        bool kept_in_staging = false;
        for (const std::string& name : earlier_names) {
            const std::string path = folder + "/" + name;
            if (not_back.count(path) == 0) {
                EXPECT_EQ(file_bytes(path), "earlier " + name) << path;
            } else {
                EXPECT_EQ(file_bytes(staging + "/earlier/" + name), "earlier " + name);
                kept_in_staging = true;
            }
        }
        EXPECT_EQ(file_bytes(folder + "/notes.txt"), "notes");
        EXPECT_EQ(std::filesystem::exists(staging), kept_in_staging);
        const int lock = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        EXPECT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0) << "the folder's lock is let go";
        close(lock);
    }
}

}  // namespace
