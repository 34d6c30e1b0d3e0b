// Where a capture writes: every file under a hidden folder of its own beside the place where it
// belongs (so on the same file system), moved into place all together once the whole capture has
// succeeded, after it has reached the disk. A capture that fails or is stopped changes none of
// the files that were there. Each folder that a capture writes into is locked for it while it
// runs (flock on the folder itself: no file of anyone's), so a second capture into it is refused
// at its start; a hidden folder that a killed capture left is removed by the next capture in that
// place that may remove it.
#pragma once

#include <string>
#include <vector>

// One folder that files of the capture go into, and its hidden folder.
struct OutputPlace {
    std::string folder;              // where the files belong
    std::string staging;             // folder/.tamsel-capture.XXXXXX; empty until prepared
    int folder_lock = -1;            // the folder, open and flocked; -1 if not held here
    std::vector<std::string> names;  // of the files written into staging
    bool replaces_frames = false;    // frame-NNNNN.png files that the capture did not write go
    bool replaces_links = false;     // a symbolic link of a file's name is replaced, not followed
};

struct CaptureOutput {
    std::vector<std::string> created_folders;  // by this capture, outermost first
    OutputPlace pictures;                      // --out
    OutputPlace video;                         // --video
    bool in_place = false;                     // moved into place: nothing left to undo
    bool held_by_another = false;              // refused: another capture holds a folder
    // Once in place: a line for each folder whose new names the system may not have written
    // to the disk (its sync failed); empty if all are there.
    std::vector<std::string> unsynced;
};

// The --out folder for a capture of `frames` frames that keeps every `every`th: creates it and
// its missing parents, locks it, then makes its hidden folder. Refused if another capture holds
// the folder, if a name that the capture writes is taken by anything but a regular file, or if
// the longest path that the capture would use there is too long. Frame files of the tool's naming
// that the capture does not write are removed when its files are moved into place.
bool prepare_output_folder(CaptureOutput& output, const std::string& folder, int frames, int every,
                           std::string& error);

// The --video file: checks that it can be written over if it is there, locks its folder (unless
// the --out folder is the same), and creates its hidden folder and in it the file under its own
// name, so that a name the system refuses shows now. `staged` is where it is written until it is
// moved into place. A symbolic link at `path` is replaced by the file; what it points to stays.
bool prepare_video_file(CaptureOutput& output, const std::string& path, std::string& staged,
                        std::string& error);

// The path that the file `name` of the place is written to until it is moved into place; from
// one thread at a time.
std::string staged_file(OutputPlace& place, const std::string& name);

// Once the staged file `name` of the place is written: starts writing it to the disk, while the
// capture goes on, so that little is left to wait for when the files are moved into place.
void start_writing_out(const OutputPlace& place, const std::string& name);

// Moves every file written into place, once each has reached the disk, with the mode (and where
// it can, the owner and group) of the file it replaces: files that they replace, and frames of
// the tool's naming that this capture did not write, are moved aside first and removed only once
// all are in place. On a failure every move is undone, last first; a file that cannot be put back
// is named in `error`, and the hidden folder that holds it is kept. True once all are in place,
// even if a folder's sync after the moves then fails: that is noted in `output.unsynced`, and the
// files that were replaced there are kept in its hidden folder.
bool put_output_in_place(CaptureOutput& output, std::string& error);

// Unless in place: removes the hidden folders with what was written into them, and the folders
// that the capture created unless another capture holds one. Then lets go of the folders' locks.
// Safe to call more than once.
void discard_output(CaptureOutput& output);
