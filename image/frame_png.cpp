#include "image/frame_png.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "image/adler32.h"

// Written by hand rather than through libpng, because libpng's rows cost as much as the
// compression itself here: it takes each row through its own transforms (blue and red swapped,
// the fourth byte dropped), copies it, filters it in a second pass and hands it to zlib in a call
// of its own. One loop that filters the frame as it reads it and one stream to zlib gave a
// default capture's frames in 1.9 ms instead of 2.9 on one thread, pixels identical and files a
// little smaller (one IDAT chunk where libpng writes one every 8 KiB). The settings are libpng's
// as encode_png makes them: the Up filter on every row, zlib at level 1 with Z_RLE. zlib writes
// the raw deflate data and this file its stream's header and checksum, which adler32_update
// computes several times faster than zlib does.

namespace {

constexpr std::uint8_t png_signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::uint8_t up_filter = 2;
// Rows are filtered a band at a time into a buffer of about this size, which stays in the cache
// between the filter and zlib, whatever the frame's size.
constexpr std::size_t band_bytes = std::size_t{128} << 10;
constexpr std::size_t largest_chunk = 0x7fffffff;
// What zlib begins a stream with at level 1: deflate with a 32 KiB window, the fastest level.
constexpr std::uint8_t zlib_header[] = {0x78, 0x01};

// Numbers in a PNG file are 4 bytes, the most significant first.
void put_u32(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value >> 24);
    at[1] = static_cast<std::uint8_t>(value >> 16);
    at[2] = static_cast<std::uint8_t>(value >> 8);
    at[3] = static_cast<std::uint8_t>(value);
}

// The chunk whose type and data start at `at` and are `data_size` bytes long: its length before
// it (already in place), its CRC after it.
void end_chunk(std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t data_size) {
    put_u32(bytes.data() + at - 4, static_cast<std::uint32_t>(data_size));
    const uLong crc =
        crc32(crc32(0, nullptr, 0), bytes.data() + at, static_cast<uInt>(4 + data_size));
    bytes.resize(at + 4 + data_size + 4);
    put_u32(bytes.data() + at + 4 + data_size, static_cast<std::uint32_t>(crc));
}

// A chunk with its data, appended whole.
void append_chunk(std::vector<std::uint8_t>& bytes, const char* type, const std::uint8_t* data,
                  std::size_t data_size) {
    const std::size_t at = bytes.size() + 4;
    bytes.resize(at + 4 + data_size);
    std::memcpy(bytes.data() + at, type, 4);
    if (data_size > 0) {
        std::memcpy(bytes.data() + at + 4, data, data_size);
    }
    end_chunk(bytes, at, data_size);
}

// A pixel of 4 bytes in memory order blue, green, red, unused, read as a little-endian word: its
// red, green and blue in the low 3 bytes, in that memory order.
std::uint32_t rgb_of(std::uint32_t bgrx) {
    return __builtin_bswap32(bgrx) >> 8;
}

// The bytes of `row` less those of `above`, each modulo 256, 8 at a time: the high bit of each
// byte is set in the minuend and cleared in the subtrahend so that no borrow crosses a byte, then
// put right.
std::uint64_t byte_differences(std::uint64_t row, std::uint64_t above) {
    constexpr std::uint64_t high_bits = 0x8080808080808080u;
    return ((row | high_bits) - (above & ~high_bits)) ^ ((row ^ ~above) & high_bits);
}

std::uint64_t load_u64(const std::uint8_t* at) {
    std::uint64_t value = 0;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// One row with the Up filter: each of red, green and blue less the same byte of the row above,
// modulo 256; the first row has none above, which the format reads as zeros. A byte at a time,
// this loop was a third of the encoder's own time; on a little-endian machine it takes four
// pixels a step, as 64-bit words.
void filter_row(const std::uint8_t* row, const std::uint8_t* above, int width, std::uint8_t* out) {
    *out++ = up_filter;
    int x = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    for (; x + 4 <= width; x += 4) {
        const std::size_t at = 4 * static_cast<std::size_t>(x);
        std::uint64_t first = load_u64(row + at);
        std::uint64_t second = load_u64(row + at + 8);
        if (above != nullptr) {
            first = byte_differences(first, load_u64(above + at));
            second = byte_differences(second, load_u64(above + at + 8));
        }
        const std::uint32_t pixels[4] = {
            rgb_of(static_cast<std::uint32_t>(first)),
            rgb_of(static_cast<std::uint32_t>(first >> 32)),
            rgb_of(static_cast<std::uint32_t>(second)),
            rgb_of(static_cast<std::uint32_t>(second >> 32)),
        };
        const std::uint64_t low =
            pixels[0] | std::uint64_t{pixels[1]} << 24 | std::uint64_t{pixels[2]} << 48;
        const std::uint32_t high = pixels[2] >> 16 | pixels[3] << 8;
        std::memcpy(out + 3 * static_cast<std::size_t>(x), &low, sizeof low);
        std::memcpy(out + 3 * static_cast<std::size_t>(x) + 8, &high, sizeof high);
    }
#endif
    for (; x < width; ++x) {
        const std::size_t at = 4 * static_cast<std::size_t>(x);
        for (std::size_t channel = 0; channel < 3; ++channel) {  // red first, blue last
            const std::uint8_t over = above != nullptr ? above[at + 2 - channel] : 0;
            out[3 * static_cast<std::size_t>(x) + channel] =
                static_cast<std::uint8_t>(row[at + 2 - channel] - over);
        }
    }
}

}  // namespace

bool encode_frame_png(const std::uint8_t* bgrx, int width, int height, std::size_t stride,
                      std::vector<std::uint8_t>& bytes, std::string& error) {
    bytes.clear();
    if (width <= 0 || height <= 0 || width > 0x7fffffff / 4) {
        error = "a PNG picture is 1 to 536870911 pixels wide and at least 1 high";
        return false;
    }
    bytes.insert(bytes.end(), std::begin(png_signature), std::end(png_signature));
    std::uint8_t header[13] = {};
    put_u32(header, static_cast<std::uint32_t>(width));
    put_u32(header + 4, static_cast<std::uint32_t>(height));
    header[8] = 8;  // bits a channel
    header[9] = 2;  // colour type: RGB; compression, filter method and interlace stay 0
    append_chunk(bytes, "IHDR", header, sizeof header);

    z_stream stream{};
    if (deflateInit2(&stream, 1, Z_DEFLATED, -15, 8, Z_RLE) != Z_OK) {
        error = "zlib is out of memory";
        return false;
    }
    const std::size_t row_bytes = 1 + static_cast<std::size_t>(width) * 3;
    const std::size_t band_rows = std::max<std::size_t>(1, band_bytes / row_bytes);
    std::vector<std::uint8_t> band(band_rows * row_bytes);

    const std::size_t idat = bytes.size() + 4;  // where the IDAT chunk's type starts
    const std::size_t data_start = idat + 4;
    // Room for what the last picture took (the vector's capacity), or for one sixteenth of the
    // rows, grown as needed.
    const std::size_t first_room = row_bytes * static_cast<std::size_t>(height) / 16 + 64;
    bytes.resize(std::max(bytes.capacity(), data_start + first_room));
    std::memcpy(bytes.data() + idat, "IDAT", 4);
    std::memcpy(bytes.data() + data_start, zlib_header, sizeof zlib_header);
    std::size_t written = sizeof zlib_header;
    std::uint32_t checksum = 1;
    bool ok = true;
    for (int y = 0; ok && y < height;) {
        const int rows = static_cast<int>(
            std::min<std::size_t>(band_rows, static_cast<std::size_t>(height - y)));
        for (int row = 0; row < rows; ++row, ++y) {
            const std::uint8_t* pixels = bgrx + static_cast<std::size_t>(y) * stride;
            filter_row(pixels, y > 0 ? pixels - stride : nullptr, width,
                       band.data() + static_cast<std::size_t>(row) * row_bytes);
        }
        checksum =
            adler32_update(checksum, band.data(), static_cast<std::size_t>(rows) * row_bytes);
        stream.next_in = band.data();
        stream.avail_in = static_cast<uInt>(static_cast<std::size_t>(rows) * row_bytes);
        const int flush = y == height ? Z_FINISH : Z_NO_FLUSH;
        for (;;) {
            if (data_start + written == bytes.size()) {
                bytes.resize(bytes.size() * 2);
            }
            const std::size_t room = bytes.size() - data_start - written;
            stream.next_out = bytes.data() + data_start + written;
            stream.avail_out = static_cast<uInt>(std::min<std::size_t>(room, 0x7fffffff));
            const int status = deflate(&stream, flush);
            written = static_cast<std::size_t>(stream.next_out - (bytes.data() + data_start));
            if (status == Z_STREAM_END) {
                break;
            }
            if (status != Z_OK && status != Z_BUF_ERROR) {
                ok = false;
                break;
            }
            if (flush == Z_NO_FLUSH && stream.avail_in == 0) {
                break;
            }
        }
    }
    deflateEnd(&stream);
    if (!ok || written + 4 > largest_chunk) {  // with the checksum still to come
        bytes.clear();
        error = ok ? "the picture's compressed data is too large for a PNG chunk"
                   : "zlib failed to compress the picture";
        return false;
    }
    bytes.resize(data_start + written + 4);
    put_u32(bytes.data() + data_start + written, checksum);
    written += 4;
    end_chunk(bytes, idat, written);
    append_chunk(bytes, "IEND", nullptr, 0);
    return true;
}
