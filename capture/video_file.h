// Videos through FFmpeg's libraries: MP4 (H.264), WebM (VP9) and GIF. Frames come in as the GL
// reads them back: 4 bytes a pixel, blue first, the top row first.
#pragma once

#include <cstdint>
#include <string>

struct AVBufferPool;
struct AVCodecContext;
struct AVFilterContext;
struct AVFilterGraph;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

enum class VideoFormat { Mp4, WebM, Gif };

// FFmpeg's libraries report to standard error by themselves; the tool says in its own words what
// failed.
void quiet_video_libraries();

// The format that the file's extension names (.mp4, .webm or .gif, in any case); false if none.
bool video_format_of(const std::string& path, VideoFormat& format);

struct VideoSettings {
    VideoFormat format = VideoFormat::Mp4;
    int frame_width = 0;  // of the frames handed in
    int frame_height = 0;
    int width = 0;  // of the pictures stored: the frame's, or cropped to even sides
    int height = 0;
    int fps = 60;  // frame numbers count 1/fps s
};

// The GIF palette, computed over a whole clip before the GIF itself is written.
struct ClipPalette {
    AVFilterGraph* graph = nullptr;
    AVFilterContext* source = nullptr;
    AVFilterContext* sink = nullptr;
    AVFrame* frame = nullptr;        // the frame handed in, on its way to the filters
    AVBufferPool* frames = nullptr;  // the filters' copies of the frames
    AVFrame* palette = nullptr;      // when finished: 256 colours, as the palette filters keep them
    std::int64_t end = 0;            // the frame number after the last one handed in
};

struct VideoFile {
    VideoSettings settings;
    AVFormatContext* container = nullptr;
    AVCodecContext* encoder = nullptr;
    SwsContext* converter = nullptr;
    AVFilterGraph* graph = nullptr;  // GIF: the clip's palette applied to each frame
    AVFilterContext* source = nullptr;
    AVFilterContext* palette_source = nullptr;
    AVFilterContext* sink = nullptr;
    AVBufferPool* frames = nullptr;  // GIF: the filters' copies of the frames
    AVFrame* picture = nullptr;      // the frame converted for the encoder
    AVFrame* filtered = nullptr;
    AVPacket* packet = nullptr;
    std::int64_t end = 0;  // the frame number after the last one handed in
    bool file_open = false;
};

// The size that a frame of width x height is stored at: even sides for MP4 and WebM (the last
// column or row of an odd side is left out), as their pictures' colours come in 2 x 2 blocks.
void stored_size(VideoFormat format, int width, int height, int& stored_width, int& stored_height);

// GIF counts its delays in hundredths of a second, and players stretch delays below 2/100 s:
// clips of more than 50 frames a second are stored at 50, every frame at the time of its nearest
// frame of the capture, so that the motion keeps its speed.
constexpr int fastest_gif_fps = 50;

bool open_palette(ClipPalette& palette, const VideoSettings& settings, std::string& error);
bool add_palette_frame(ClipPalette& palette, const std::uint8_t* bgra, std::int64_t frame_number,
                       std::string& error);
bool finish_palette(ClipPalette& palette, std::string& error);
void close_palette(ClipPalette& palette);

// Creates the file and writes its header; for GIF with the finished palette (else null). Only
// the file system's paths are opened: no other of FFmpeg's protocols.
bool open_video(VideoFile& video, const std::string& path, const VideoSettings& settings,
                const ClipPalette* palette, std::string& error);

// Converts and encodes the frame; `frame_number` counts frames of the capture from 0.
bool add_video_frame(VideoFile& video, const std::uint8_t* bgra, std::int64_t frame_number,
                     std::string& error);

// Drains the encoder and writes the file's end (for MP4 it moves the index to the front).
bool finish_video(VideoFile& video, std::string& error);

// Frees everything and closes the file as it is; the caller removes an unfinished file.
void close_video(VideoFile& video);
