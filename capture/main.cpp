// tamsel-capture: plays the animation on a simulated clock through the program's own start-up,
// idle step and frame, drawn offscreen, and writes its frames, a contact sheet, an animated
// preview and a video.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "app/version.h"
#include "capture/capture_loop.h"
#include "capture/contact_sheet.h"
#include "capture/frame_pipeline.h"
#include "capture/interruption.h"
#include "capture/options.h"
#include "capture/output_folder.h"
#include "capture/preview.h"
#include "capture/private_display.h"
#include "capture/progress.h"
#include "capture/video_file.h"
#include "command_line/arguments.h"
#include "image/frame_png.h"
#include "image/png_file.h"

namespace {

// What a capture writes, out of sight until the capture has finished: removed at any exit
// before, including the toolkit's own (exit) and the one on a lost display (quick_exit).
CaptureOutput output;
// The exit on a lost display runs on the GL's thread while the pictures' sink may be writing a
// frame into the hidden folder: the clean-up waits for that frame, and the sink writes none after
// it, so that no file is made from a folder's name that is being cleared.
std::mutex staging_guard;
// Read and set only with staging_guard held.
bool staging_discarded = false;

// Registered for both kinds of exit, which pass no arguments and do not unwind main's locals;
// hence the output, the lock and the flag are globals. The flag is set under the same lock that
// write_picture holds from its check to the end of its write, so a picture is either complete
// before the clearing starts or is not begun.
void discard_unfinished_output() {
    const std::lock_guard<std::mutex> guard(staging_guard);
    staging_discarded = true;
    discard_output(output);
}

// The context of every pipeline stage, shared between threads without a lock of its own. That
// works because each changing part has one user during a pass: `played` the calling thread,
// `cells`, `kept` and `pictures_bytes` the picture sink, `video` and `palette` the video sink.
// `gif_pass` changes only between passes, when run_pipeline has joined its threads. A new stage
// must keep to this division or bring a lock.
struct Capture {
    const CaptureOptions* options = nullptr;
    std::string video_file;  // where the video is written until it is moved into place
    int played = 0;          // frames played in the current pass
    int kept_count = 0;
    std::vector<int> picks;  // of the kept frames, for the contact sheet
    std::vector<SheetCell> cells;
    int kept = 0;  // kept frames written so far
    long long pictures_bytes = 0;
    PreviewFile preview;
    VideoFile video;
    ClipPalette palette;
    bool gif_pass = false;  // the second pass, that writes the GIF with the clip's palette
    bool last_frame_written = false;  // by every output: a stop from now on comes too late
    Progress progress;
};

// Frame 0 is always kept; with `every` at 3 the kept frames are 0, 3, 6 and so on.
bool kept_frame(const CaptureOptions& options, int frame) {
    return frame % options.every == 0;
}

bool stop_requested() {
    return interruption() != 0;
}

// Passes `ok` through and, on failure, puts the path in front of the message. Callers nest the
// writing call as the argument, so `error` is already filled when this body runs. They name the
// path the user gave, not the hidden file that was really being written.
bool written(const std::string& path, bool ok, std::string& error) {
    if (!ok) {
        error = "cannot write " + quoted(path) + ": " + error;
    }
    return ok;
}

// The producing stage: run_pipeline calls it on its own caller's thread, in frame order, so the
// toolkit and the GL are used from one thread only. `played` is set before the frame is drawn, so
// that a message about a stop counts the frame in work.
bool play_next(FrameSlot& slot, void* context, std::string& error) {
    Capture& capture = *static_cast<Capture*>(context);
    capture.played = slot.number + 1;
    if (slot.number % 30 == 0) {
        poll_display();  // a round trip to the server: some 60 us, 8 % of a small frame
    }
    return play_frame(slot.bgra.data(), slot.phase, slot.number + 1 < capture.options->frames,
                      error);
}

// The preview counts kept frames, not played ones: with `every` at 4, frame 12 is its frame 3. The
// worker that compresses and the sink that appends both ask here, so the sink finds data in the
// slot exactly for the frames it wants.
bool previewed(const Capture& capture, const FrameSlot& slot) {
    return kept_frame(*capture.options, slot.number) &&
           shown_in_preview(capture.preview, slot.number / capture.options->every);
}

// Runs on several workers at once and in any order, so it reads the capture as const and writes
// only to its own slot.
bool compress_pictures(FrameSlot& slot, void* context, std::string& error) {
    const Capture& capture = *static_cast<Capture*>(context);
    const CaptureOptions& options = *capture.options;
    // Slots are used again for later frames; without clearing, a frame could carry the bytes of an
    // earlier one.
    slot.png.clear();
    slot.preview.clear();
    // A frame that is not kept succeeds at once. Otherwise the PNG comes first, and the preview is
    // compressed only if that worked and the preview shows this frame.
    return !kept_frame(options, slot.number) ||
           (encode_frame_png(slot.bgra.data(), options.width, options.height,
                             static_cast<std::size_t>(options.width) * 4, slot.png, error) &&
            (!previewed(capture, slot) ||
             compress_preview_frame(
                 preview_frame_of(slot.bgra.data(), options.width, options.height), slot.preview,
                 error)));
}

bool write_picture(FrameSlot& slot, void* context, std::string& error) {
    Capture& capture = *static_cast<Capture*>(context);
    const CaptureOptions& options = *capture.options;
    if (!kept_frame(options, slot.number)) {
        return true;
    }
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05d.png", slot.number);
    {
        // The check and the write share one hold of the lock. Released between them, the clean-up
        // could clear the folder just before the file is made.
        const std::lock_guard<std::mutex> guard(staging_guard);
        if (staging_discarded) {
            error = "the capture is ending";
            return false;
        }
        if (!written(options.out_dir + "/" + name,
                     write_file(staged_file(output.pictures, name), slot.png, error), error)) {
            return false;
        }
    }
    start_writing_out(output.pictures, name);
    capture.pictures_bytes += static_cast<long long>(slot.png.size());
    // The picks ascend and frames arrive in order, so the number of cells made so far is also the
    // index of the next pick. With picks 0, 6, 12, one cell exists when `kept` reaches 6, and
    // picks[1] matches. The size test comes first, as nothing may be read past the last pick.
    if (capture.cells.size() < capture.picks.size() &&
        capture.picks[capture.cells.size()] == capture.kept) {
        capture.cells.push_back({slot.number, slot.phase,
                                 thumbnail_of(slot.bgra.data(), options.width, options.height)});
    }
    // Counted up after the comparison above, which needs this frame's index among the kept ones,
    // from 0.
    ++capture.kept;
    return true;
}

bool add_preview_frame(FrameSlot& slot, void* context, std::string& error) {
    Capture& capture = *static_cast<Capture*>(context);
    return !previewed(capture, slot) ||
           written(capture.options->out_dir + "/preview.png",
                   add_preview_frame(capture.preview, slot.preview, error), error);
}

// Serves both passes of a GIF: the first only feeds the palette, the second, once `gif_pass` is
// set, writes frames as for any other format.
bool add_to_video(FrameSlot& slot, void* context, std::string& error) {
    Capture& capture = *static_cast<Capture*>(context);
    const bool gathering_palette =
        capture.options->video_format == VideoFormat::Gif && !capture.gif_pass;
    const bool ok = gathering_palette
                        ? add_palette_frame(capture.palette, slot.bgra.data(), slot.number, error)
                        : add_video_frame(capture.video, slot.bgra.data(), slot.number, error);
    return written(capture.options->video_path, ok, error);
}

// The frames arrive at the drawn size, while stored_size sets the size written for the format. A
// GIF's palette and its file are both opened with settings from here, so that they agree.
VideoSettings video_settings(const CaptureOptions& options, VideoFormat format) {
    VideoSettings settings;
    settings.format = format;
    settings.frame_width = options.width;
    settings.frame_height = options.height;
    stored_size(format, options.width, options.height, settings.width, settings.height);
    settings.fps = options.fps;
    return settings;
}

// One pass of every frame through the pipeline; false if it failed or was interrupted.
bool run_pass(Capture& capture, const std::vector<StageCall>& sinks, bool compress,
              std::string& error) {
    const CaptureOptions& options = *capture.options;
    PipelineSetup setup;
    setup.frames = options.frames;
    setup.jobs = options.jobs;
    // Widened before multiplying, since the bytes of a large frame can exceed an int: 32768 x
    // 32768 x 4 is 4 GiB.
    setup.frame_bytes =
        static_cast<std::size_t>(options.width) * static_cast<std::size_t>(options.height) * 4;
    setup.produce = {play_next, &capture};
    // Left unset, `prepare.run` stays null, and the pipeline starts no workers and hands drawn
    // frames straight to the sinks.
    if (compress) {
        setup.prepare = {compress_pictures, &capture};
    }
    setup.sinks = sinks;
    setup.stop_requested = stop_requested;
    setup.show_progress = show_progress;
    setup.progress_context = &capture.progress;
    const PipelineEnd end = run_pipeline(setup, error);
    end_progress_pass(capture.progress, options.frames);
    // A stopped pass returns false without setting `error`, so callers up to main must look at
    // interruption() before they report a message.
    return end == PipelineEnd::Done;
}

// Opens every output before the first frame, so that one that cannot be opened costs no drawing,
// then runs the pass or passes and finishes the files. All of it goes to staged files; main moves
// them into place. On failure it returns at once and leaves closing to capture_frames.
bool write_outputs(Capture& capture, std::string& error) {
    const CaptureOptions& options = *capture.options;
    const bool pictures = !options.out_dir.empty();
    const bool video = !options.video_path.empty();
    const bool gif = video && options.video_format == VideoFormat::Gif;
    const std::string preview_path = options.out_dir + "/preview.png";
    if (pictures &&
        !written(preview_path,
                 open_preview(capture.preview, staged_file(output.pictures, "preview.png"),
                              options.width, options.height, capture.kept_count, options.every,
                              options.fps, error),
                 error)) {
        return false;
    }
    if (video) {
        const VideoSettings settings = video_settings(options, options.video_format);
        const bool opened =
            gif ? open_palette(capture.palette, settings, error)
                : open_video(capture.video, capture.video_file, settings, nullptr, error);
        if (!written(options.video_path, opened, error)) {
            return false;
        }
    }

    std::vector<StageCall> sinks;
    if (pictures) {
        sinks.push_back({write_picture, &capture});
        sinks.push_back({add_preview_frame, &capture});
    }
    if (video) {
        sinks.push_back({add_to_video, &capture});
    }
    if (!run_pass(capture, sinks, pictures, error)) {
        return false;
    }
    if (gif) {
        // The palette is the whole clip's: the GIF is written on a second pass of the same frames.
        capture.gif_pass = true;
        // The first pass has played to the end, so the animation goes back to frame 0; the second
        // must show the same frames that the palette was gathered from.
        restart_capture();
        // The order matters: the palette is finished before the video is opened with it, and only
        // then are frames played. This pass has the video sink alone and no compression, since the
        // pictures were written in the first.
        if (!written(
                options.video_path,
                finish_palette(capture.palette, error) &&
                    open_video(capture.video, capture.video_file,
                               video_settings(options, VideoFormat::Gif), &capture.palette, error),
                error) ||
            !run_pass(capture, {{add_to_video, &capture}}, false, error)) {
            return false;
        }
    }
    // Set before the files are finished: from here main lets a signal no longer discard the
    // capture, but ends by it after the files are in place.
    capture.last_frame_written = true;
    if (video && !written(options.video_path, finish_video(capture.video, error), error)) {
        return false;
    }
    if (pictures) {
        return written(preview_path, finish_preview(capture.preview, error), error) &&
               written(options.out_dir + "/contact-sheet.png",
                       write_png(staged_file(output.pictures, "contact-sheet.png"),
                                 lay_out_contact_sheet(capture.cells), error),
                       error);
    }
    return true;
}

// Sets up the display, the toolkit and the outputs in turn, and takes them down again whether or
// not the capture worked.
bool capture_frames(Capture& capture, std::string& error) {
    const CaptureOptions& options = *capture.options;
    const char* display = std::getenv("DISPLAY");
    const bool private_display = display == nullptr || *display == '\0';
    // An unset or empty DISPLAY means a private server; otherwise the given one is tried first. A
    // failure returns directly, as nothing that the closing calls below deal with has been opened
    // yet.
    if (private_display ? !start_private_display(error) : !display_opens(display, error)) {
        return false;
    }
    catch_lost_display();
    // A signal may have arrived while the display was starting; the checks here and below skip the
    // remaining work but still reach the clean-up.
    bool ok = interruption() == 0 &&
              open_capture(options.width, options.height, options.fps, options.seed, error);
    close_display_check();
    ok = ok && interruption() == 0 && write_outputs(capture, error);
    // Reached with outputs finished, half written or never opened, so these calls must accept all
    // three. The toolkit's connection is closed before the private server that it may be connected
    // to is stopped.
    abandon_preview(capture.preview);
    close_video(capture.video);
    close_palette(capture.palette);
    close_capture();
    stop_private_display();
    return ok;
}

// 524288 bytes read "512 KiB" and 1572864 read "1.5 MiB"; anything below half a KiB shows as 0
// KiB.
std::string size_text(long long bytes) {
    char text[32];
    if (bytes < 1024 * 1024) {
        std::snprintf(text, sizeof text, "%.0f KiB", static_cast<double>(bytes) / 1024);
    } else {
        std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024 * 1024));
    }
    return text;
}

long long file_size(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? static_cast<long long>(status.st_size) : 0;
}

// Refuses an output path before the first frame, with the status of a bad command line; what the
// file system says is not answered in --help.
int refuse_output(const char* option, const std::string& error) {
    discard_output(output);
    std::fprintf(stderr, "tamsel-capture: %s: %s\n", option, error.c_str());
    return 2;
}

// Discards the output itself, because ending by a signal's default action runs no atexit handlers.
// It takes no staging lock: the pipeline's threads have been joined by now.
[[noreturn]] void end_stopped_capture(const Capture& capture) {
    discard_output(output);
    std::fprintf(stderr, "tamsel-capture: stopped by %s at frame %d of %d; nothing was changed\n",
                 signal_name(interruption()), capture.played, capture.options->frames);
    end_by_interruption();
}

// Call only after put_output_in_place: the sizes are read from the final paths, and a file that is
// not there would count as 0 bytes.
std::string summary(const Capture& capture) {
    const CaptureOptions& options = *capture.options;
    const double seconds = progress_seconds(capture.progress);
    char head[96];
    std::snprintf(head, sizeof head, "%d frame%s in %.1f s (%.0f fps)", options.frames,
                  options.frames == 1 ? "" : "s", seconds,
                  seconds > 0 ? options.frames / seconds : 0.0);
    std::string text = head;
    if (!options.out_dir.empty()) {
        text += ": " + std::to_string(capture.kept_count) + " picture" +
                (capture.kept_count == 1 ? "" : "s") + " (" + size_text(capture.pictures_bytes) +
                "), contact-sheet.png (" +
                size_text(file_size(options.out_dir + "/contact-sheet.png")) +
                ") and preview.png (" + size_text(file_size(options.out_dir + "/preview.png")) +
                ") in " + quoted(options.out_dir);
    }
    if (!options.video_path.empty()) {
        text += (options.out_dir.empty() ? ": " : "; ") + quoted(options.video_path) + " (" +
                size_text(file_size(options.video_path)) + ")";
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    CaptureOptions options;
    std::string error;
    switch (parse_options(argc, argv, options, error)) {
        case ParseResult::Help:
            std::fputs(usage_text(), stdout);
            return 0;
        case ParseResult::Version:
            std::printf("tamsel-capture %s\n", tamsel_version);
            return 0;
        case ParseResult::Error:
            std::fprintf(stderr, "tamsel-capture: %s (see --help)\n", error.c_str());
            return 2;
        case ParseResult::Capture:
            break;
    }
    catch_interruptions();
    quiet_video_libraries();
    std::atexit(discard_unfinished_output);
    std::at_quick_exit(discard_unfinished_output);
    Capture capture;
    capture.options = &options;
    if (!options.out_dir.empty() &&
        !prepare_output_folder(output, options.out_dir, options.frames, options.every, error)) {
        return refuse_output("--out", error);
    }
    if (!options.video_path.empty() &&
        !prepare_video_file(output, options.video_path, capture.video_file, error)) {
        return refuse_output("--video", error);
    }

    capture.kept_count = (options.frames + options.every - 1) / options.every;
    capture.picks = contact_sheet_picks(capture.kept_count);
    const bool gif = !options.video_path.empty() && options.video_format == VideoFormat::Gif;
    start_progress(capture.progress, options.progress, options.quiet,
                   options.frames * (gif ? 2 : 1));
    const bool captured = capture_frames(capture, error);
    clear_progress(capture.progress);
    if (interruption() != 0 && !capture.last_frame_written) {
        end_stopped_capture(capture);
    }
    if (!captured || !put_output_in_place(output, error)) {
        discard_output(output);
        std::fprintf(stderr, "tamsel-capture: %s\n", error.c_str());
        return 1;
    }
    for (const std::string& line : output.unsynced) {
        std::fprintf(stderr, "tamsel-capture: %s\n", line.c_str());
    }
    if (interruption() != 0) {
        // Too late to stop: every frame had been written, and every file is in place now.
        std::fprintf(stderr,
                     "tamsel-capture: stopped by %s after the last frame; the capture is "
                     "complete\n",
                     signal_name(interruption()));
        end_by_interruption();
    }
    if (!output.unsynced.empty()) {
        return 1;  // a disk that fails its sync: the caller is to know, though the files are in
                   // place
    }
    finish_progress(capture.progress, summary(capture));
    return 0;
}
