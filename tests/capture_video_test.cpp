// tamsel-capture's videos as players see them: probed and decoded by FFmpeg's own tools, each
// format is what it claims, decodes cleanly, shows the captured frames and has the same bytes
// from run to run.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "image/png_file.h"
#include "tests/image_compare.h"
#include "tests/tool_run.h"

namespace {

struct VideoCase {
    const char* file;
    const char* fps;  // of the capture
    int frames;       // of the capture
    // What ffprobe must find.
    const char* codec;
    const char* pixel_format;
    int width;
    int height;
    const char* frame_rate;
    int stored_frames;
    double duration;
    // The capture's frame that a stored frame shows, and how close it must come to it.
    int stored_frame;
    int shown_frame;
    double least_psnr;
};

// 161 x 121: MP4 and WebM store even sides, so they leave out the last column and row. GIF at
// 30 frames a second keeps every frame (delays of 3 and 4 hundredths); at 60 it keeps 50 a second.
const VideoCase video_cases[] = {
    {"clip.mp4", "30", 60, "h264", "yuv420p", 160, 120, "30/1", 60, 2.0, 45, 45, 30},
    {"clip.webm", "30", 60, "vp9", "yuv420p", 160, 120, "30/1", 60, 2.0, 45, 45, 30},
    {"clip.gif", "30", 60, "gif", "bgra", 161, 121, "30/1", 60, 2.0, 45, 45, 40},
    {"fast.gif", "60", 120, "gif", "bgra", 161, 121, "50/1", 100, 2.0, 75, 90, 40},
};

// ffprobe's "key=value" lines for the first video stream and the container.
std::map<std::string, std::string> probe(const std::string& path, const std::string& scratch) {
    const ToolRun run = run_tool(
        {"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
         "stream=codec_name,pix_fmt,width,height,r_frame_rate,"
         "nb_read_frames,color_space:format=duration",
         "-of", "default=noprint_wrappers=1", path},
        scratch);
    EXPECT_EQ(run.status, 0) << run.errors;
    std::map<std::string, std::string> values;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        const std::string::size_type equals = line.find('=');
        if (equals != std::string::npos) {
            values[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return values;
}

TEST(CaptureVideo, EachFormatIsWhatItClaimsShowsTheFramesAndKeepsItsBytes) {
    for (const VideoCase& video : video_cases) {
        SCOPED_TRACE(video.file);
        const std::string scratch = scratch_folder(std::string("video/") + video.file);
        const std::vector<std::string> arguments = {
            "--size", "161x121", "--fps", video.fps, "--frames", std::to_string(video.frames),
            "--seed", "3"};
        std::vector<std::string> names;
        for (const char* run_name : {"first", "second", "one-job"}) {
            std::vector<std::string> command = {TAMSEL_CAPTURE, "--out", scratch + "/" + run_name,
                                                "--video",
                                                scratch + "/" + run_name + "-" + video.file};
            command.insert(command.end(), arguments.begin(), arguments.end());
            if (std::string(run_name) == "one-job") {
                command.insert(command.end(), {"--jobs", "1"});
            }
            const ToolRun run = run_tool(command, scratch);
            ASSERT_EQ(run.status, 0) << run.errors;
            EXPECT_EQ(run.errors, "");
        }
        const std::string path = scratch + "/first-" + video.file;
        const std::string bytes = file_bytes(path);
        EXPECT_FALSE(bytes.empty());
        EXPECT_TRUE(bytes == file_bytes(scratch + "/second-" + video.file)) << "run to run";
        EXPECT_TRUE(bytes == file_bytes(scratch + "/one-job-" + video.file)) << "with --jobs 1";

        std::map<std::string, std::string> found = probe(path, scratch);
        EXPECT_EQ(found["codec_name"], video.codec);
        EXPECT_EQ(found["pix_fmt"], video.pixel_format);
        EXPECT_EQ(found["width"], std::to_string(video.width));
        EXPECT_EQ(found["height"], std::to_string(video.height));
        EXPECT_EQ(found["r_frame_rate"], video.frame_rate);
        EXPECT_EQ(found["nb_read_frames"], std::to_string(video.stored_frames));
        EXPECT_NEAR(std::atof(found["duration"].c_str()), video.duration, 0.001)
            << found["duration"];
        if (std::string(video.codec) != "gif") {
            EXPECT_EQ(found["color_space"], "bt709") << "the conversion's matrix, tagged";
        }

        const ToolRun decode =
            run_tool({"ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"}, scratch);
        EXPECT_EQ(decode.status, 0);
        EXPECT_EQ(decode.errors, "") << "decoding";

        const std::string decoded = scratch + "/decoded.png";
        const ToolRun extract =
            run_tool({"ffmpeg", "-v", "error", "-i", path, "-vf",
                      "select=eq(n\\," + std::to_string(video.stored_frame) + ")", "-frames:v", "1",
                      "-pix_fmt", "rgb24", decoded},
                     scratch);
        ASSERT_EQ(extract.status, 0) << extract.errors;
        char frame_name[32];
        std::snprintf(frame_name, sizeof frame_name, "/first/frame-%05d.png", video.shown_frame);
        RgbImage stored;
        RgbImage captured;
        std::string error;
        ASSERT_TRUE(read_png(decoded, stored, error)) << error;
        ASSERT_TRUE(read_png(scratch + frame_name, captured, error)) << error;
        ASSERT_EQ(stored.width, video.width);
        const double quality = psnr(cropped(captured, stored.width, stored.height), stored);
        EXPECT_GE(quality, video.least_psnr)
            << "stored frame " << video.stored_frame << " against " << frame_name;
        // A neighbour differs more: the stored frame is the one it claims to be.
        char neighbour_name[32];
        std::snprintf(neighbour_name, sizeof neighbour_name, "/first/frame-%05d.png",
                      video.shown_frame + 2);
        RgbImage neighbour;
        ASSERT_TRUE(read_png(scratch + neighbour_name, neighbour, error)) << error;
        EXPECT_LT(psnr(cropped(neighbour, stored.width, stored.height), stored), quality);
    }
}

// The GIF is written on a second pass over the clip, after a first that gathers its palette: each
// of its frames is the capture's frame of the same number, none of the capture's frames nearer to
// it, as the second pass plays the clip again from the start.
TEST(CaptureVideo, EachFrameOfTheGifIsTheCapturesFrameOfItsNumber) {
    const std::string scratch = scratch_folder("video/gif-frames");
    const int frames = 40;
    const ToolRun run = run_tool(
        {TAMSEL_CAPTURE, "--out", scratch + "/shots", "--video", scratch + "/clip.gif", "--size",
         "96x72", "--fps", "30", "--frames", std::to_string(frames), "--seed", "7"},
        scratch);
    ASSERT_EQ(run.status, 0) << run.errors;
    const ToolRun extract =
        run_tool({"ffmpeg", "-v", "error", "-i", scratch + "/clip.gif", "-fps_mode", "passthrough",
                  "-pix_fmt", "rgb24", scratch + "/stored-%03d.png"},
                 scratch);
    ASSERT_EQ(extract.status, 0) << extract.errors;

    std::vector<RgbImage> captured(frames);
    std::string error;
    for (int frame = 0; frame < frames; ++frame) {
        char name[32];
        std::snprintf(name, sizeof name, "/shots/frame-%05d.png", frame);
        ASSERT_TRUE(read_png(scratch + name, captured[frame], error)) << error;
    }
    for (int frame = 0; frame < frames; ++frame) {
        char name[32];
        std::snprintf(name, sizeof name, "/stored-%03d.png", frame + 1);  // ffmpeg counts from 1
        RgbImage stored;
        ASSERT_TRUE(read_png(scratch + name, stored, error)) << "stored frame " << frame << error;
        int nearest = -1;
        double best = -1;
        for (int other = 0; other < frames; ++other) {
            const double quality = psnr(captured[other], stored);
            if (quality > best) {
                best = quality;
                nearest = other;
            }
        }
        // Frames that are alike (the first few, before the rings have grown a pixel) tie.
        const double own = psnr(captured[frame], stored);
        EXPECT_GE(own, best) << "stored frame " << frame << " shows the capture's " << nearest;
        EXPECT_GE(own, 30.0) << "stored frame " << frame;
    }
    EXPECT_FALSE(std::filesystem::exists(scratch + "/stored-041.png")) << "no frame more";
}

}  // namespace
