// tamsel-capture: plays the animation on a simulated clock through the program's own start-up,
// idle and display code, and writes its frames, a contact sheet and an animated preview.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/capture/capture_loop.h"
#include "tools/capture/contact_sheet.h"
#include "tools/capture/options.h"
#include "tools/capture/output_folder.h"
#include "tools/capture/preview.h"
#include "tools/capture/private_display.h"
#include "tools/image/png_file.h"

namespace {

// What a capture has written until it has finished: removed at any exit before, including one
// that the toolkit takes when it loses its display.
OutputFolder output;
// Becomes true only after capture() has succeeded; until then the exit handler treats the output
// as unfinished.
bool output_finished = false;

// Registered with std::atexit, which passes no arguments, so it works from the two variables
// above.
void remove_unfinished_output() {
    if (!output_finished) {
        remove_output(output);
    }
}

// Expects `error` to hold the bare reason already when ok is false and puts the path in front of
// it. The writing call is passed as an argument, so it has run and filled `error` before this body
// starts.
bool written(const std::string& path, bool ok, std::string& error) {
    if (!ok) {
        error = "cannot write '" + path + "': " + error;
    }
    return ok;
}

bool write_frames(const CaptureOptions& options, std::string& error) {
    // Rounded up because frame 0 is kept: 10 frames with every = 4 keep 0, 4 and 8, and (10 + 3) /
    // 4 is 3.
    const int kept_count = (options.frames + options.every - 1) / options.every;
    const std::vector<int> picks = contact_sheet_picks(kept_count);
    std::vector<SheetCell> cells;
    const std::string preview_path = output_file(output, "preview.png");
    PreviewFile preview;
    // The preview states its frame count at the start of the file, so kept_count must equal the
    // number of add_preview_frame calls below.
    if (!written(preview_path,
                 open_preview(preview, preview_path, options.width, options.height, kept_count,
                              options.every, options.fps, error),
                 error)) {
        // Opening can fail after the file exists, while its first chunks are written, so it still
        // has to be closed here.
        abandon_preview(preview);
        return false;
    }
    const bool show_progress = options.frames >= 100 && isatty(STDERR_FILENO);
    RgbImage frame;
    int phase = 0;
    int kept = 0;
    for (int number = 0; number < options.frames; ++number) {
        // Frames that are not kept are played too, since playing is what moves the clock and the
        // animation on.
        if (!play_frame(frame, phase, error)) {
            abandon_preview(preview);
            return false;
        }
        if (number % options.every != 0) {
            continue;
        }
        char name[32];
        std::snprintf(name, sizeof name, "frame-%05d.png", number);
        const std::string path = output_file(output, name);
        if (!written(path, write_png(path, frame, error), error) ||
            !written(preview_path, add_preview_frame(preview, preview_frame_of(frame), error),
                     error)) {
            abandon_preview(preview);
            return false;
        }
        // Picks are compared in order with the running count of kept frames, not with the frame
        // number: with every = 4, a pick of 2 takes frame 8. They must ascend, or one that is
        // already passed would block those after it.
        if (cells.size() < picks.size() && picks[cells.size()] == kept) {
            cells.push_back({number, phase, thumbnail_of(frame)});
        }
        ++kept;
        // Reached for kept frames only, so with every = 3 the line changes at frames 0, 30, 60 and
        // so on.
        if (show_progress && (number % 10 == 0 || number + 1 == options.frames)) {
            std::fprintf(stderr, "\rtamsel-capture: frame %d of %d", number + 1, options.frames);
        }
    }
    if (show_progress) {
        std::fputc('\n', stderr);
    }
    const std::string sheet_path = output_file(output, "contact-sheet.png");
    // finish_preview closes the file whether it succeeds or not, so no abandon_preview is needed
    // on this path.
    return written(preview_path, finish_preview(preview, error), error) &&
           written(sheet_path, write_png(sheet_path, lay_out_contact_sheet(cells), error), error);
}

bool capture(const CaptureOptions& options, std::string& error) {
    const char* display = std::getenv("DISPLAY");
    // An empty DISPLAY counts as none.
    const bool private_display = display == nullptr || *display == '\0';
    if (private_display && !start_private_display(options.width, options.height, error)) {
        return false;
    }
    bool ok = open_capture(options.width, options.height, options.fps, options.seed, error) &&
              write_frames(options, error);
    // Runs after a failure as well. The toolkit's connection is closed before the server behind it
    // is stopped.
    close_capture();
    stop_private_display();
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    CaptureOptions options;
    std::string error;
    switch (parse_options(argc, argv, options, error)) {
        case ParseResult::Help:
            std::fputs(usage_text(), stdout);
            return 0;
        case ParseResult::Error:
            std::fprintf(stderr, "tamsel-capture: %s (see --help)\n", error.c_str());
            return 2;
        case ParseResult::Capture:
            break;
    }
    if (!prepare_output_folder(options.out_dir, output, error)) {
        std::fprintf(stderr, "tamsel-capture: %s\n", error.c_str());
        return 1;
    }
    // Registered only once the folder has been accepted, so a refused folder is not touched by the
    // clean-up.
    std::atexit(remove_unfinished_output);
    if (!capture(options, error)) {
        std::fprintf(stderr, "tamsel-capture: %s\n", error.c_str());
        return 1;
    }
    // Must be set before main returns, because returning runs the exit handler.
    output_finished = true;
    const int kept_count = (options.frames + options.every - 1) / options.every;
    std::printf("tamsel-capture: %d frame%s, contact-sheet.png and preview.png in %s\n", kept_count,
                kept_count == 1 ? "" : "s", options.out_dir.c_str());
    return 0;
}
