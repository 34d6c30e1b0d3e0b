/*
 * Turns raw frames into a video file by way of FFmpeg's libraries. MP4 and WebM frames go through
 * the scaler to planar YUV and then to the encoder; GIF frames go through a filter graph that maps
 * them onto a palette. Both paths meet in encode, which hands packets to the container. A GIF
 * takes two passes over the same frames: open_palette, add_palette_frame and finish_palette first,
 * then open_video with the result. A video runs open_video, add_video_frame for each frame,
 * finish_video and close_video. Functions that fail leave what they have allocated in the struct,
 * so the close functions are needed after a failure too.
 */
#include "capture/video_file.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cctype>
#include <cstring>

#include "capture/encoder_bounds.h"

namespace {

// A fixed count, never the machine's: the encoders' output depends on how many threads share it.
constexpr int encoder_threads = 4;
// The clock of the GIF encoder, whose packets count hundredths of a second. A frame at 50 a second
// thus lasts 2 units.
constexpr AVRational gif_time_base = {1, 100};
// The GL's frames: blue, green, red and a fourth byte that is not a colour.
constexpr AVPixelFormat frame_format = AV_PIX_FMT_BGR0;
// The same bytes with the fourth one opaque, as the GIF's palette filters take them.
constexpr AVPixelFormat gif_frame_format = AV_PIX_FMT_BGRA;

// Always returns false, so that a caller can end with "return result >= 0 || failed(...)": on
// success the right side is not evaluated and `error` stays as it was.
bool failed(const std::string& what, int code, std::string& error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    error = what + ": " + text;
    return false;
}

// Only `text` is folded to lower case; `ending` must be in lower case already. The length check
// comes first because text.end() - ending.size() would otherwise point before the start of a short
// text.
bool lower_case_ends_with(const std::string& text, const std::string& ending) {
    if (text.size() < ending.size()) {
        return false;
    }
    return std::equal(ending.begin(), ending.end(), text.end() - ending.size(),
                      [](char expected, char found) {
                          // The cast matters for bytes above 127, such as those of UTF-8 names:
                          // where char is signed they are negative, and std::tolower is undefined
                          // for such values.
                          return expected == std::tolower(static_cast<unsigned char>(found));
                      });
}

// The GIF's filters take frames with an opaque fourth byte, and keep some queued after the call
// (the rate filter holds up to two): each frame goes in as a copy in a buffer of `pool`, its
// fourth byte set, and the filters own it from then on. Copied so, the filters need no conversion
// of their own, which held two more frames of the GL's size and a buffer as large.
int add_opaque_copy(AVFilterContext* source, AVBufferPool*& pool, AVFrame* frame,
                    const std::uint8_t* bgra, int width, int height, std::int64_t pts) {
    // Rows are taken as packed, width * 4 bytes each, with no stride of their own. That holds for
    // GIF because stored_size does not crop it. The product is formed in size_t, so it does not
    // overflow int: 640 x 480 gives 1,228,800 bytes.
    const std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
    const std::size_t frame_bytes = row_bytes * static_cast<std::size_t>(height);
    // Made at the first frame, with buffers of that frame's size; a pool therefore serves one size
    // only. A buffer that the filters let go of returns to it for a later frame.
    if (pool == nullptr) {
        pool = av_buffer_pool_init(frame_bytes, av_buffer_alloc);
    }
    frame->buf[0] = pool != nullptr ? av_buffer_pool_get(pool) : nullptr;
    if (frame->buf[0] == nullptr) {
        return AVERROR(ENOMEM);
    }
    std::uint8_t* opaque = frame->buf[0]->data;
    std::memcpy(opaque, bgra, frame_bytes);
    for (std::size_t alpha = 3; alpha < frame_bytes; alpha += 4) {
        opaque[alpha] = 0xff;
    }
    frame->format = gif_frame_format;
    frame->width = width;
    frame->height = height;
    frame->data[0] = opaque;
    frame->linesize[0] = static_cast<int>(row_bytes);
    frame->pts = pts;
    // Without the KEEP_REF flag the source takes over the frame's reference and leaves `frame`
    // blank; PUSH runs the graph at once. If the call fails the reference is still here, and the
    // unref below gives it back, so `frame` is empty for its next use either way.
    const int result = av_buffersrc_add_frame_flags(source, frame, AV_BUFFERSRC_FLAG_PUSH);
    av_frame_unref(frame);
    return result;
}

// A graph from its description, fed by sources in the order of its labels "[frames]" and
// "[palette]", drained through one sink.
bool build_graph(AVFilterGraph*& graph, const std::string& description, int width, int height,
                 AVRational time_base, AVFilterContext*& source, AVFilterContext** palette_source,
                 AVFilterContext*& sink, std::string& error) {
    // The graph goes straight into the caller's struct, so when a later step fails, close_palette
    // or close_video still finds it and frees it along with its filters.
    graph = avfilter_graph_alloc();
    if (graph == nullptr) {
        error = "out of memory";
        return false;
    }
    graph->nb_threads = 1;  // the same output from run to run
    // With a time base of 1/fps, a frame's timestamp is simply its number.
    const std::string frames_arguments = "video_size=" + std::to_string(width) + "x" +
                                         std::to_string(height) +
                                         ":pix_fmt=" + std::to_string(gif_frame_format) +
                                         ":time_base=" + std::to_string(time_base.num) + "/" +
                                         std::to_string(time_base.den) + ":pixel_aspect=1/1";
    int result = avfilter_graph_create_filter(&source, avfilter_get_by_name("buffer"), "frames",
                                              frames_arguments.c_str(), nullptr, graph);
    // Only the second pass has this source. A palette travels as a picture of 16 x 16 pixels, one
    // for each of its 256 colours.
    if (result >= 0 && palette_source != nullptr) {
        const std::string palette_arguments =
            "video_size=16x16:pix_fmt=" + std::to_string(AV_PIX_FMT_RGB32) +
            ":time_base=1/1:pixel_aspect=1/1";
        result = avfilter_graph_create_filter(palette_source, avfilter_get_by_name("buffer"),
                                              "palette", palette_arguments.c_str(), nullptr, graph);
    }
    if (result >= 0) {
        result = avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out",
                                              nullptr, nullptr, graph);
    }
    // Parsing creates the filters of the description and returns the pads that it leaves
    // unconnected: `inputs` for those to be fed, `outputs` for those to be drained.
    AVFilterInOut* inputs = nullptr;
    AVFilterInOut* outputs = nullptr;
    if (result >= 0) {
        result = avfilter_graph_parse2(graph, description.c_str(), &inputs, &outputs);
    }
    // The label decides which source feeds a pad. The descriptions from gif_filters label each
    // open input, so input->name can be read without a check; a new description must do the same.
    for (AVFilterInOut* input = inputs; result >= 0 && input != nullptr; input = input->next) {
        AVFilterContext* from = std::string(input->name) == "palette" && palette_source != nullptr
                                    ? *palette_source
                                    : source;
        result = avfilter_link(from, 0, input->filter_ctx, static_cast<unsigned>(input->pad_idx));
    }
    // Links the first open output alone, which is enough as palettegen and paletteuse have one
    // each.
    if (result >= 0 && outputs != nullptr) {
        result =
            avfilter_link(outputs->filter_ctx, static_cast<unsigned>(outputs->pad_idx), sink, 0);
    }
    // The lists are freed on success and failure alike; they describe the pads and do not own the
    // filters, which belong to the graph.
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    if (result >= 0) {
        // Comes after all links are made: this step checks that every pad is connected and settles
        // formats and sizes along the graph.
        result = avfilter_graph_config(graph, nullptr);
    }
    return result >= 0 || failed("cannot set up the filters '" + description + "'", result, error);
}

// The GIF's frames, as `last_filter` takes them: above GIF's fastest rate they are first dropped
// to it, each frame at the time of its nearest.
std::string gif_filters(int fps, const std::string& last_filter) {
    // At 60 frames a second the second pass reads
    // "[frames]fps=50[rated];[rated][palette]paletteuse", at 30 just
    // "[frames][palette]paletteuse". Both passes build their graph from here, so the palette is
    // computed from the same selection of frames that the GIF stores.
    return fps > fastest_gif_fps
               ? "[frames]fps=" + std::to_string(fastest_gif_fps) + "[rated];[rated]" + last_filter
               : "[frames]" + last_filter;
}

// One frame sent can yield no packet or several, so this reads until the encoder wants more input
// (EAGAIN) or is fully drained (AVERROR_EOF). Both are the normal end and count as success.
bool send_packets(VideoFile& video, std::string& error) {
    AVStream* stream = video.container->streams[0];
    for (;;) {
        int result = avcodec_receive_packet(video.encoder, video.packet);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
            return true;
        }
        if (result < 0) {
            return failed("cannot encode a frame", result, error);
        }
        // The stream's time base is read here, not assumed equal to the encoder's, because
        // avformat_write_header may change it. Where the muxer counts milliseconds, frame 3 at 60
        // a second becomes 50.
        av_packet_rescale_ts(video.packet, video.encoder->time_base, stream->time_base);
        video.packet->stream_index = 0;
        // The muxer takes over the packet's data and leaves the packet blank, also on failure, so
        // it can be filled again without an unref.
        result = av_interleaved_write_frame(video.container, video.packet);
        if (result < 0) {
            return failed("cannot write a frame", result, error);
        }
    }
}

// A null frame tells the encoder that no more will come, and send_packets then fetches all it
// still holds. As packets are drained after each frame, the encoder's output is not left full when
// the next one is sent.
bool encode(VideoFile& video, AVFrame* frame, std::string& error) {
    const int result = avcodec_send_frame(video.encoder, frame);
    if (result < 0) {
        return failed("cannot encode a frame", result, error);
    }
    return send_packets(video, error);
}

// Whatever the GIF's filters have ready, in their time, to the encoder in hundredths.
bool encode_filtered(VideoFile& video, std::string& error) {
    for (;;) {
        const int result = av_buffersink_get_frame(video.sink, video.filtered);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
            return true;
        }
        if (result < 0) {
            return failed("cannot filter a frame", result, error);
        }
        // Rounds to the nearest hundredth from the time base that the graph settled on. At 30
        // frames a second, frames 1, 2 and 3 land on 3, 7 and 10: single delays vary, but the
        // error does not add up.
        video.filtered->pts = av_rescale_q(video.filtered->pts,
                                           av_buffersink_get_time_base(video.sink), gif_time_base);
        const bool encoded = encode(video, video.filtered, error);
        // Released before the result is looked at, since add_video_frame uses the same AVFrame to
        // carry the next input and needs it empty.
        av_frame_unref(video.filtered);
        if (!encoded) {
            return false;
        }
    }
}

// These are FFmpeg's short names for the muxers; open_encoder also puts them in its message. GIF
// leaves the switch so that every path ends in a return.
const char* container_name(VideoFormat format) {
    switch (format) {
        case VideoFormat::Mp4:
            return "mp4";
        case VideoFormat::WebM:
            return "webm";
        case VideoFormat::Gif:
            break;
    }
    return "gif";
}

// x264's threads share each bounded frame by slices, as frame threads hold frames of their own: at
// 4096 x 4096 x264 then holds some 300 MiB instead of 800.
void bound_x264(AVDictionary*& options, const VideoSettings& settings) {
    // When the size calls for no bound, nothing is set and the preset's own lookahead, B-frames
    // and reference frames apply. A lean bound also gives up B-frames and keeps a single reference
    // frame, each of which saves whole pictures in memory.
    const EncoderBound bound = x264_bound(settings.width, settings.height);
    if (bound.bounded) {
        av_dict_set_int(&options, "rc-lookahead", bound.lookahead, 0);
        av_dict_set(&options, "x264-params",
                    bound.lean ? "sliced-threads=1:bframes=0:ref=1" : "sliced-threads=1", 0);
    }
}

// lag-in-frames is how many frames libvpx may gather before it has to put one out, so it limits
// the pictures held at once. Without a bound the library's default stays.
void bound_vpx(AVDictionary*& options, const VideoSettings& settings) {
    const EncoderBound bound = vpx_bound(settings.width, settings.height);
    if (bound.bounded) {
        av_dict_set_int(&options, "lag-in-frames", bound.lookahead, 0);
    }
}

// The encoder and its settings: each format's usual choice for a clip to share, with bit-exact
// output and a fixed number of threads.
bool open_encoder(VideoFile& video, std::string& error) {
    const VideoSettings& settings = video.settings;
    const AVCodec* codec = nullptr;
    // H.264 and VP9 are looked up by library name because options set below, such as x264-params
    // and row-mt, belong to these very encoders. The lookup gives null where FFmpeg was built
    // without them.
    switch (settings.format) {
        case VideoFormat::Mp4:
            codec = avcodec_find_encoder_by_name("libx264");
            break;
        case VideoFormat::WebM:
            codec = avcodec_find_encoder_by_name("libvpx-vp9");
            break;
        case VideoFormat::Gif:
            codec = avcodec_find_encoder(AV_CODEC_ID_GIF);
            break;
    }
    if (codec == nullptr) {
        error = std::string("FFmpeg's libraries have no encoder for ") +
                container_name(settings.format);
        return false;
    }
    video.encoder = avcodec_alloc_context3(codec);
    if (video.encoder == nullptr) {
        error = "out of memory";
        return false;
    }
    AVCodecContext* encoder = video.encoder;
    encoder->width = settings.width;
    encoder->height = settings.height;
    encoder->sample_aspect_ratio = {1, 1};
    encoder->time_base = {1, settings.fps};
    encoder->framerate = {settings.fps, 1};
    encoder->flags |= AV_CODEC_FLAG_BITEXACT;
    encoder->thread_count = 1;
    // Some containers, MP4 among them, keep the codec's headers once in the file's own header and
    // not in the packets. The encoder must know this before it is opened, which is why the
    // container is set up first.
    if (video.container->oformat->flags & AVFMT_GLOBALHEADER) {
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    AVDictionary* options = nullptr;
    switch (settings.format) {
        case VideoFormat::Mp4:
        case VideoFormat::WebM:
            encoder->pix_fmt = AV_PIX_FMT_YUV420P;
            encoder->thread_count = encoder_threads;
            // The conversion below uses these coefficients, limited range; the frames are sRGB.
            encoder->colorspace = AVCOL_SPC_BT709;
            encoder->color_range = AVCOL_RANGE_MPEG;
            encoder->color_primaries = AVCOL_PRI_BT709;
            encoder->color_trc = AVCOL_TRC_IEC61966_2_1;
            if (settings.format == VideoFormat::Mp4) {
                av_dict_set(&options, "preset", "fast", 0);
                av_dict_set(&options, "crf", "20", 0);
                bound_x264(options, settings);
            } else {
                // With a bit rate other than 0, libvpx would take crf as a quality limit within
                // that rate.
                encoder->bit_rate = 0;  // constant quality
                av_dict_set(&options, "crf", "32", 0);
                av_dict_set(&options, "deadline", "good", 0);
                av_dict_set(&options, "cpu-used", "8", 0);
                av_dict_set(&options, "row-mt", "1", 0);
                bound_vpx(options, settings);
            }
            break;
        case VideoFormat::Gif:
            encoder->pix_fmt = AV_PIX_FMT_PAL8;
            // Replaces the 1/fps set above, as encode_filtered delivers timestamps in hundredths.
            encoder->time_base = gif_time_base;
            encoder->framerate = {std::min(settings.fps, fastest_gif_fps), 1};
            break;
    }
    // avcodec_open2 removes the options it recognises and leaves the others in the dictionary
    // without failing, so a misspelt name goes unnoticed here. What is left must be freed in
    // either case.
    const int result = avcodec_open2(encoder, codec, &options);
    av_dict_free(&options);
    return result >= 0 || failed("cannot start the encoder", result, error);
}

// Needs the opened encoder, whose pixel format is the target of the conversion.
bool open_converter(VideoFile& video, std::string& error) {
    const VideoSettings& settings = video.settings;
    if (settings.format == VideoFormat::Gif) {
        return true;  // the palette filters take the frames as they are
    }
    // The same size: a frame with an odd side is cropped by its stride.
    video.converter = sws_getContext(
        settings.width, settings.height, frame_format, settings.width, settings.height,
        video.encoder->pix_fmt, SWS_AREA | SWS_ACCURATE_RND | SWS_BITEXACT | SWS_FULL_CHR_H_INP,
        nullptr, nullptr, nullptr);
    if (video.converter == nullptr) {
        error = "cannot convert the frames for the encoder";
        return false;
    }
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    // The source is full range (1), the result limited range (0); brightness is unchanged and
    // contrast and saturation are 1.0 in 16.16 fixed point. Without this call swscale would use
    // its default BT.601 coefficients and the colours would not match the BT.709 tag on the
    // encoder.
    sws_setColorspaceDetails(video.converter, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    // av_frame_get_buffer works out the planes from format, width and height, so these are set
    // first.
    video.picture->format = video.encoder->pix_fmt;
    video.picture->width = settings.width;
    video.picture->height = settings.height;
    const int result = av_frame_get_buffer(video.picture, 0);
    return result >= 0 || failed("out of memory", result, error);
}

}  // namespace

void quiet_video_libraries() {
    // The level is one setting for the whole process, not for a single file.
    av_log_set_level(AV_LOG_QUIET);
}

bool video_format_of(const std::string& path, VideoFormat& format) {
    // The name must end in one of these, so "clip.MP4" matches and "clip.mp4.tmp" does not.
    // Without a match `format` keeps its value.
    const struct {
        const char* ending;
        VideoFormat format;
    } endings[] = {
        {".mp4", VideoFormat::Mp4}, {".webm", VideoFormat::WebM}, {".gif", VideoFormat::Gif}};
    for (const auto& ending : endings) {
        if (lower_case_ends_with(path, ending.ending)) {
            format = ending.format;
            return true;
        }
    }
    return false;
}

void stored_size(VideoFormat format, int width, int height, int& stored_width, int& stored_height) {
    // Clearing the lowest bit rounds down to an even number: 1281 becomes 1280 and 720 stays. A
    // side of 1 becomes 0, so these two formats need sides of at least 2.
    const bool even = format == VideoFormat::Mp4 || format == VideoFormat::WebM;
    stored_width = even ? width & ~1 : width;
    stored_height = even ? height & ~1 : height;
}

bool open_palette(ClipPalette& palette, const VideoSettings& settings, std::string& error) {
    palette.frame = av_frame_alloc();
    return palette.frame != nullptr &&
           build_graph(palette.graph, gif_filters(settings.fps, "palettegen"), settings.width,
                       settings.height, {1, settings.fps}, palette.source, nullptr, palette.sink,
                       error);
}

bool add_palette_frame(ClipPalette& palette, const std::uint8_t* bgra, std::int64_t frame_number,
                       std::string& error) {
    // The time at which this frame ends, for finish_palette to close the source with.
    palette.end = frame_number + 1;
    // The size comes from the source that open_palette configured, so `bgra` must hold a frame of
    // exactly that size. The sink is not read here: palettegen only counts colours until its input
    // ends.
    const int result =
        add_opaque_copy(palette.source, palette.frames, palette.frame, bgra,
                        palette.source->outputs[0]->w, palette.source->outputs[0]->h, frame_number);
    return result >= 0 || failed("cannot gather the GIF's colours", result, error);
}

bool finish_palette(ClipPalette& palette, std::string& error) {
    palette.palette = av_frame_alloc();
    // Closed at the end of the last frame's time, not at its start, so that it lasts as long.
    int result = av_buffersrc_close(palette.source, palette.end, AV_BUFFERSRC_FLAG_PUSH);
    // Closing the source makes palettegen compute its result, which then waits at the sink as a
    // single frame.
    if (result >= 0) {
        result = av_buffersink_get_frame(palette.sink, palette.palette);
    }
    // The palette is all that the second pass needs of it.
    avfilter_graph_free(&palette.graph);
    // Sets the pointer to null, as does freeing the graph above, so that close_palette can follow
    // without freeing twice.
    av_buffer_pool_uninit(&palette.frames);
    return result >= 0 || failed("cannot compute the GIF's palette", result, error);
}

// Works after any stage, since each of these calls accepts a null pointer and leaves one behind.
// The source and sink belong to the graph and go with it. The GIF holds its own reference to the
// palette, so this may run once open_video has returned.
void close_palette(ClipPalette& palette) {
    avfilter_graph_free(&palette.graph);
    av_buffer_pool_uninit(&palette.frames);
    av_frame_free(&palette.frame);
    av_frame_free(&palette.palette);
}

bool open_video(VideoFile& video, const std::string& path, const VideoSettings& settings,
                const ClipPalette* palette, std::string& error) {
    video.settings = settings;
    // The muxer is chosen by the format in the settings; the path's extension plays no part here.
    int result = avformat_alloc_output_context2(&video.container, nullptr,
                                                container_name(settings.format), nullptr);
    if (result < 0) {
        return failed("cannot set up the file", result, error);
    }
    video.container->flags |= AVFMT_FLAG_BITEXACT;
    // FFmpeg reads a name with a colon as a protocol (network, pipes, ...); this one is a file,
    // and nothing else may be opened, also when the MP4 muxer reopens it to move its index.
    const std::string url = "file:" + path;
    // Both strings are copied with FFmpeg's allocator because avformat_free_context frees them
    // with the container.
    video.container->url = av_strdup(url.c_str());
    video.container->protocol_whitelist = av_strdup("file");
    video.picture = av_frame_alloc();
    video.filtered = av_frame_alloc();
    video.packet = av_packet_alloc();
    if (video.container->url == nullptr || video.container->protocol_whitelist == nullptr ||
        video.picture == nullptr || video.filtered == nullptr || video.packet == nullptr) {
        error = "out of memory";
        return false;
    }
    // The order counts: the encoder reads the container's flags, and the converter reads the
    // encoder's pixel format.
    if (!open_encoder(video, error) || !open_converter(video, error)) {
        return false;
    }
    if (settings.format == VideoFormat::Gif) {
        if (!build_graph(video.graph, gif_filters(settings.fps, "[palette]paletteuse"),
                         settings.width, settings.height, {1, settings.fps}, video.source,
                         &video.palette_source, video.sink, error)) {
            return false;
        }
        // KEEP_REF leaves the caller's palette intact, where the source would otherwise take its
        // reference. This branch reads `palette` without a check, so a GIF needs one that
        // finish_palette has completed.
        result = av_buffersrc_add_frame_flags(video.palette_source, palette->palette,
                                              AV_BUFFERSRC_FLAG_KEEP_REF | AV_BUFFERSRC_FLAG_PUSH);
        if (result >= 0) {
            // A null frame ends the palette's stream: paletteuse then applies this one palette to
            // all frames and waits for no other.
            result = av_buffersrc_add_frame(video.palette_source, nullptr);
        }
        if (result < 0) {
            return failed("cannot apply the GIF's palette", result, error);
        }
    }
    AVStream* stream = avformat_new_stream(video.container, nullptr);
    if (stream == nullptr) {
        error = "out of memory";
        return false;
    }
    stream->time_base = video.encoder->time_base;
    stream->avg_frame_rate = video.encoder->framerate;
    // Has to follow the opening of the encoder, as that is when the codec headers that are copied
    // here come into being.
    result = avcodec_parameters_from_context(stream->codecpar, video.encoder);
    if (result < 0) {
        return failed("cannot set up the file", result, error);
    }
    AVDictionary* protocol_options = nullptr;
    // avio_open2 is not given the container and so does not see its whitelist; the limit is passed
    // again for this first opening.
    av_dict_set(&protocol_options, "protocol_whitelist", "file", 0);
    result =
        avio_open2(&video.container->pb, url.c_str(), AVIO_FLAG_WRITE, nullptr, &protocol_options);
    av_dict_free(&protocol_options);
    if (result < 0) {
        return failed("cannot create the file", result, error);
    }
    // From here on the file handle is open and close_video has to close it, until finish_video
    // does so.
    video.file_open = true;
    AVDictionary* options = nullptr;
    switch (settings.format) {
        case VideoFormat::Mp4:
            av_dict_set(&options, "movflags", "+faststart", 0);  // playable while it loads
            break;
        case VideoFormat::Gif:
            av_dict_set(&options, "loop", "0", 0);  // for ever
            break;
        case VideoFormat::WebM:
            break;
    }
    // Until this has succeeded no packet may be written. It also fixes the stream's final time
    // base, which send_packets relies on.
    result = avformat_write_header(video.container, &options);
    av_dict_free(&options);
    return result >= 0 || failed("cannot write the file's header", result, error);
}

bool add_video_frame(VideoFile& video, const std::uint8_t* bgra, std::int64_t frame_number,
                     std::string& error) {
    const VideoSettings& settings = video.settings;
    if (settings.format == VideoFormat::Gif) {
        // Kept for finish_video, which closes the source at this time and works out the last
        // frame's delay from it.
        video.end = frame_number + 1;
        // `filtered` serves twice: it carries the copy in, is left empty, and then receives what
        // comes out. One frame in need not give one out; at 60 frames a second, about six go in
        // for every five stored.
        const int result = add_opaque_copy(video.source, video.frames, video.filtered, bgra,
                                           settings.width, settings.height, frame_number);
        if (result < 0) {
            return failed("cannot filter a frame", result, error);
        }
        return encode_filtered(video, error);
    }
    // The encoder may still hold the last picture.
    int result = av_frame_make_writable(video.picture);
    if (result < 0) {
        return failed("out of memory", result, error);
    }
    // The pixels are packed, so there is one plane. Its stride is that of the frame handed in: a
    // frame 1281 wide has rows of 5124 bytes, of which the first 5120 are converted. An odd last
    // row is left out by passing the stored height.
    const std::uint8_t* planes[] = {bgra};
    const int strides[] = {settings.frame_width * 4};
    sws_scale(video.converter, planes, strides, 0, settings.height, video.picture->data,
              video.picture->linesize);
    // Counts in the encoder's time base of 1/fps, so it must grow from one call to the next.
    video.picture->pts = frame_number;
    return encode(video, video.picture, error);
}

bool finish_video(VideoFile& video, std::string& error) {
    // The stages are emptied in the order the data takes: filters, encoder, container, file.
    // Frames held back in an earlier stage would be lost if a later one were ended first.
    if (video.settings.format == VideoFormat::Gif) {
        const int result = av_buffersrc_close(video.source, video.end, AV_BUFFERSRC_FLAG_PUSH);
        if (result < 0 || !encode_filtered(video, error)) {
            // If encode_filtered failed it has already set `error`, so only a failure to close the
            // source is reported here.
            return result >= 0 ? false : failed("cannot filter a frame", result, error);
        }
        // The last frame shows as long as its own time, not as long as the one before it.
        const int fps = video.settings.fps;
        // Takes the difference of rounded times, as encode_filtered rounds them. Three frames at
        // 30 a second end at 10 and the last starts at 7, so it shows for 3 hundredths. Above 50
        // frames a second each stored frame lasts 100 / 50 = 2.
        const std::int64_t final_delay =
            fps > fastest_gif_fps ? gif_time_base.den / fastest_gif_fps
                                  : av_rescale(video.end, gif_time_base.den, fps) -
                                        av_rescale(video.end - 1, gif_time_base.den, fps);
        // An option of the GIF muxer itself, hence priv_data. It has to be set before the trailer,
        // when the muxer writes the last frame's delay.
        av_opt_set_int(video.container->priv_data, "final_delay", final_delay, 0);
    }
    if (!encode(video, nullptr, error)) {
        return false;
    }
    // Writes out packets still queued for interleaving, so the file must stay open until after it.
    int result = av_write_trailer(video.container);
    if (result < 0) {
        return failed("cannot finish the file", result, error);
    }
    // Closing flushes the last buffered bytes, so a full disk may show only here and the result is
    // checked. The handle is gone even on failure, which is why file_open is cleared either way.
    result = avio_closep(&video.container->pb);
    video.file_open = false;
    return result >= 0 || failed("cannot finish the file", result, error);
}

// Can follow a failure at any point of open_video, a finished file, or an earlier call, because
// the pointers are null when there is nothing to free.
void close_video(VideoFile& video) {
    if (video.container != nullptr && video.file_open) {
        // Done before the container is freed, since avformat_free_context does not close the file.
        avio_closep(&video.container->pb);
    }
    video.file_open = false;
    avformat_free_context(video.container);
    // avformat_free_context and sws_freeContext take the pointer by value and cannot reset it, so
    // these two are cleared by hand.
    video.container = nullptr;
    avcodec_free_context(&video.encoder);
    sws_freeContext(video.converter);
    video.converter = nullptr;
    avfilter_graph_free(&video.graph);
    // Copies still queued in the filters went back to the pool with the graph. The pool's memory
    // is released once its last buffer has returned.
    av_buffer_pool_uninit(&video.frames);
    av_frame_free(&video.picture);
    av_frame_free(&video.filtered);
    av_packet_free(&video.packet);
}
