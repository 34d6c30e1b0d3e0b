/*
 * Writes an animated PNG frame by frame as the pictures arrive, so that the whole animation need
 * not be held in memory. open_preview fixes the size, delay and frame count and writes the leading
 * chunks; add_preview_frame must then follow once per announced frame, and finish_preview ends the
 * file. They share the PreviewFile, whose sequence number rises by one with each fcTL and fdAT
 * chunk. When opening or adding fails, an open file is left for abandon_preview to close.
 */
#include "tools/capture/preview.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>
#include <vector>

namespace {

constexpr int largest_preview_width = 320;

using Bytes = std::vector<std::uint8_t>;

// Highest byte first, as PNG wants it: 320 becomes 0, 0, 1, 64.
void put_u32(Bytes& bytes, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

void put_u16(Bytes& bytes, std::uint16_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    bytes.push_back(static_cast<std::uint8_t>(value));
}

// A short write counts as a failure. Success only means that stdio took the bytes; they may still
// be in its buffer until finish_preview closes the file.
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
    // The 12 extra bytes are the length, the type and the CRC, 4 each.
    chunk.reserve(data.size() + 12);
    put_u32(chunk, static_cast<std::uint32_t>(data.size()));
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    // Starts 4 bytes in because the CRC leaves out the length field; the 4 added to the size are
    // the type.
    const uLong crc =
        crc32(crc32(0L, Z_NULL, 0), chunk.data() + 4, static_cast<uInt>(data.size() + 4));
    put_u32(chunk, static_cast<std::uint32_t>(crc));
    return write_bytes(preview, chunk, error);
}

// Each row after the PNG filter "Sub": the difference from the pixel to its left, which turns
// the black background and the smooth gradients into runs that deflate well.
Bytes filtered_rows(const RgbImage& image) {
    const std::size_t row_bytes = static_cast<std::size_t>(image.width) * 3;
    Bytes rows;
    rows.reserve((row_bytes + 1) * static_cast<std::size_t>(image.height));
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* row = image.pixels.data() + pixel_offset(image, 0, y);
        // Each PNG row begins with a byte naming its filter, and 1 is Sub.
        rows.push_back(1);
        for (std::size_t at = 0; at < row_bytes; ++at) {
            // The first pixel of a row has no left neighbour, which PNG counts as 0. The distance
            // is 3 bytes, so red is compared with red.
            const std::uint8_t left = at >= 3 ? row[at - 3] : 0;
            // The difference wraps modulo 256: 4 after 250 is stored as 10, and a decoder gets 250
            // + 10 = 260, that is 4, back.
            rows.push_back(static_cast<std::uint8_t>(row[at] - left));
        }
    }
    return rows;
}

bool deflated(const Bytes& raw, Bytes& packed, std::string& error) {
    // compressBound gives the worst case, so the buffer cannot be too small; compress2 then sets
    // packed_size to the real size, and the buffer is cut to it.
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    packed.resize(packed_size);
    if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()),
                  Z_DEFAULT_COMPRESSION) != Z_OK) {
        error = "zlib could not compress a frame";
        return false;
    }
    packed.resize(packed_size);
    return true;
}

}  // namespace

RgbImage preview_frame_of(const RgbImage& frame) {
    return scaled_to_width(frame, largest_preview_width);
}

bool open_preview(PreviewFile& preview, const std::string& path, int frame_width, int frame_height,
                  int frame_count, int every, int fps, std::string& error) {
    // A black frame is sent through the same scaling as the real ones, so the size in the header
    // matches theirs whatever the rounding: 640x480 gives 320x240.
    RgbImage probe = blank_image(frame_width, frame_height);
    const RgbImage size = preview_frame_of(probe);
    preview = PreviewFile{};
    preview.width = size.width;
    preview.height = size.height;
    // APNG keeps the delay as two 16-bit numbers. Keeping every 2nd frame at 60 fps gives 2/60,
    // reduced to 1/30 s. Both inputs must be positive.
    const int common = std::gcd(every, fps);
    preview.delay_numerator = static_cast<std::uint16_t>(every / common);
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

bool add_preview_frame(PreviewFile& preview, const RgbImage& frame, std::string& error) {
    Bytes control;
    // The first frame's fcTL takes 0 and its IDAT takes no number; the second frame uses 1 for
    // fcTL and 2 for fdAT, the third 3 and 4.
    put_u32(control, preview.sequence++);
    put_u32(control, static_cast<std::uint32_t>(preview.width));
    put_u32(control, static_cast<std::uint32_t>(preview.height));
    put_u32(control, 0);  // x offset
    put_u32(control, 0);  // y offset
    put_u16(control, preview.delay_numerator);
    put_u16(control, preview.delay_denominator);
    control.push_back(0);  // dispose: none
    control.push_back(0);  // blend: replace, as every frame covers the whole picture
    Bytes packed;
    if (!write_chunk(preview, "fcTL", control, error) ||
        !deflated(filtered_rows(frame), packed, error)) {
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
    // Closing writes out what stdio still buffers, so a full disk may show only here. The file is
    // closed even if IEND failed, and that earlier error is then kept.
    if (std::fclose(preview.file) != 0 && ok) {
        error = std::strerror(errno);
        ok = false;
    }
    preview.file = nullptr;
    return ok;
}

// Does nothing when the file was not opened or is already closed, so any failure path may call it.
void abandon_preview(PreviewFile& preview) {
    if (preview.file != nullptr) {
        std::fclose(preview.file);
        preview.file = nullptr;
    }
}
