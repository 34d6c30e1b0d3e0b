#include "capture/preview.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>
#include <vector>

#include "image/adler32.h"

namespace {

constexpr int largest_preview_width = 320;

using Bytes = std::vector<std::uint8_t>;

void put_u32(Bytes& bytes, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

void put_u16(Bytes& bytes, std::uint16_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    bytes.push_back(static_cast<std::uint8_t>(value));
}

bool write_bytes(PreviewFile& preview, const Bytes& bytes, std::string& error) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), preview.file) != bytes.size()) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

// A chunk: length, type, data and the CRC of type and data, all big-endian.
bool write_chunk(PreviewFile& preview, const char* type, const Bytes& data, std::string& error) {
    Bytes chunk;
    chunk.reserve(data.size() + 12);
    put_u32(chunk, static_cast<std::uint32_t>(data.size()));
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    const uLong crc =
        crc32(crc32(0L, Z_NULL, 0), chunk.data() + 4, static_cast<uInt>(data.size() + 4));
    put_u32(chunk, static_cast<std::uint32_t>(crc));
    return write_bytes(preview, chunk, error);
}

// A row after the PNG filter "Sub": the difference from the pixel to its left. In blocks of a
// fixed length, into bytes apart from the row's, so that the compiler subtracts a block in a few
// vector instructions even at -O2.
void sub_filtered(const std::uint8_t* __restrict row, std::size_t row_bytes,
                  std::uint8_t* __restrict to) {
    constexpr std::size_t block = 16;
    std::size_t at = 0;
    for (; at < 3 && at < row_bytes; ++at) {
        to[at] = row[at];
    }
    for (; at + block <= row_bytes; at += block) {
        for (std::size_t lane = 0; lane < block; ++lane) {
            to[at + lane] = static_cast<std::uint8_t>(row[at + lane] - row[at + lane - 3]);
        }
    }
    for (; at < row_bytes; ++at) {
        to[at] = static_cast<std::uint8_t>(row[at] - row[at - 3]);
    }
}

// Each row after the filter "Sub", which turns the black background and the smooth gradients
// into runs that deflate well.
Bytes filtered_rows(const RgbImage& image) {
    const std::size_t row_bytes = static_cast<std::size_t>(image.width) * 3;
    Bytes rows((row_bytes + 1) * static_cast<std::size_t>(image.height));
    std::uint8_t* to = rows.data();
    for (int y = 0; y < image.height; ++y, to += row_bytes) {
        *to++ = 1;
        sub_filtered(image.pixels.data() + pixel_offset(image, 0, y), row_bytes, to);
    }
    return rows;
}

}  // namespace

bool shown_in_preview(const PreviewFile& preview, int kept_index) {
    return kept_index % preview.step == 0;
}

bool compress_preview_frame(const RgbImage& frame, Bytes& packed, std::string& error) {
    Bytes raw = filtered_rows(frame);
    // As the frames' own pictures (image/frame_png.cpp): the fastest level, runs the only matches
    // sought, and the zlib stream's header and checksum written here.
    z_stream stream = {};
    if (deflateInit2(&stream, 1, Z_DEFLATED, -15, 8, Z_RLE) != Z_OK) {
        error = "zlib could not compress a frame";
        return false;
    }
    constexpr std::size_t header_bytes = 2;
    packed.resize(header_bytes + deflateBound(&stream, static_cast<uLong>(raw.size())) + 4);
    packed[0] = 0x78;  // deflate with a 32 KiB window
    packed[1] = 0x01;  // the fastest level
    stream.next_in = raw.data();
    stream.avail_in = static_cast<uInt>(raw.size());
    stream.next_out = packed.data() + header_bytes;
    stream.avail_out = static_cast<uInt>(packed.size() - header_bytes);
    const bool done = deflate(&stream, Z_FINISH) == Z_STREAM_END;
    const std::uint32_t checksum = adler32_update(1, raw.data(), raw.size());
    packed.resize(header_bytes + stream.total_out);
    put_u32(packed, checksum);
    deflateEnd(&stream);
    if (!done) {
        error = "zlib could not compress a frame";
    }
    return done;
}

RgbImage preview_frame_of(const std::uint8_t* bgrx, int width, int height) {
    return bgrx_scaled_to_width(bgrx, width, height, largest_preview_width);
}

bool open_preview(PreviewFile& preview, const std::string& path, int frame_width, int frame_height,
                  int kept_count, int every, int fps, std::string& error) {
    preview = PreviewFile{};
    preview.step = (kept_count + largest_preview_frames - 1) / largest_preview_frames;
    const int frame_count = (kept_count + preview.step - 1) / preview.step;
    const int shown_for = preview.step * every;  // frames of the capture
    preview.width = std::min(frame_width, largest_preview_width);
    preview.height = frame_width <= largest_preview_width
                         ? frame_height
                         : height_at_width(frame_width, frame_height, largest_preview_width);
    const int common = std::gcd(shown_for, fps);
    preview.delay_numerator = static_cast<std::uint16_t>(shown_for / common);
    preview.delay_denominator = static_cast<std::uint16_t>(fps / common);

    preview.file = std::fopen(path.c_str(), "wb");
    if (preview.file == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    const Bytes signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    put_u32(header, static_cast<std::uint32_t>(preview.width));
    put_u32(header, static_cast<std::uint32_t>(preview.height));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, deflate, filters, no interlace
    Bytes animation;
    put_u32(animation, static_cast<std::uint32_t>(frame_count));
    put_u32(animation, 0);  // loops for ever
    return write_bytes(preview, signature, error) && write_chunk(preview, "IHDR", header, error) &&
           write_chunk(preview, "acTL", animation, error);
}

bool add_preview_frame(PreviewFile& preview, const Bytes& packed, std::string& error) {
    Bytes control;
    put_u32(control, preview.sequence++);
    put_u32(control, static_cast<std::uint32_t>(preview.width));
    put_u32(control, static_cast<std::uint32_t>(preview.height));
    put_u32(control, 0);  // x offset
    put_u32(control, 0);  // y offset
    put_u16(control, preview.delay_numerator);
    put_u16(control, preview.delay_denominator);
    control.push_back(0);  // dispose: none
    control.push_back(0);  // blend: replace, as every frame covers the whole picture
    if (!write_chunk(preview, "fcTL", control, error)) {
        return false;
    }
    // The first frame is also the still picture that viewers without animation show.
    const bool first = preview.frames_written++ == 0;
    if (first) {
        return write_chunk(preview, "IDAT", packed, error);
    }
    Bytes data;
    data.reserve(packed.size() + 4);
    put_u32(data, preview.sequence++);
    data.insert(data.end(), packed.begin(), packed.end());
    return write_chunk(preview, "fdAT", data, error);
}

bool finish_preview(PreviewFile& preview, std::string& error) {
    bool ok = write_chunk(preview, "IEND", {}, error);
    if (std::fclose(preview.file) != 0 && ok) {
        error = std::strerror(errno);
        ok = false;
    }
    preview.file = nullptr;
    return ok;
}

void abandon_preview(PreviewFile& preview) {
    if (preview.file != nullptr) {
        std::fclose(preview.file);
        preview.file = nullptr;
    }
}
