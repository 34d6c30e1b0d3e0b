// The frames' own PNG encoder against libpng's: the same pixels when libpng reads them back, and
// files no larger than libpng writes with the same settings.
#include "image/frame_png.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "image/png_file.h"
#include "image/rgb_image.h"

namespace {

// A picture as the GL reads frames back: blue, green, red and a fourth byte, rows `stride` apart;
// the fourth byte and the padding after each row hold noise, which must never reach the file.
struct Bgrx {
    int width = 0;
    int height = 0;
    // Bytes from the start of one row to the start of the next: width * 4 plus the padding, so 97
    // pixels with 4 bytes of padding give 392.
    std::size_t stride = 0;
    std::vector<std::uint8_t> bytes;
};

// Fills the whole buffer with noise first and then overwrites three bytes of each pixel, so the
// fourth bytes and the padding keep their noise without being handled one by one.
Bgrx bgrx_of(const RgbImage& image, std::size_t padding) {
    Bgrx frame{image.width, image.height, static_cast<std::size_t>(image.width) * 4 + padding, {}};
    // The fixed seed gives the same noise on each run, so a failure can be repeated.
    std::mt19937 noise(7);
    frame.bytes.resize(frame.stride * static_cast<std::size_t>(image.height));
    for (std::uint8_t& byte : frame.bytes) {
        byte = static_cast<std::uint8_t>(noise());
    }
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* rgb =
                &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 3];
            // Rows are found by stride here but by width in the packed RGB source above; mixing
            // the two up would shear any padded picture.
            std::uint8_t* out = &frame.bytes[y * frame.stride + static_cast<std::size_t>(x) * 4];
            out[0] = rgb[2];
            out[1] = rgb[1];
            out[2] = rgb[0];
        }
    }
    return frame;
}

// What libpng reads from the bytes, as 8-bit RGB.
RgbImage decoded(const std::vector<std::uint8_t>& bytes) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    // libpng's simplified API wants the struct zeroed and the version set before the first call,
    // or it refuses to read.
    png.version = PNG_IMAGE_VERSION;
    RgbImage image;
    if (png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()) == 0) {
        // A function that returns a value cannot use the fatal assertions, so the failure is
        // recorded and an image without the file's pixels goes back; the caller's size check then
        // stops the comparison.
        ADD_FAILURE() << "libpng cannot read the file: " << png.message;
        return image;
    }
    // Beginning the read fills in the file's own format. Replacing it before the read is finished
    // makes libpng convert to 3 bytes a pixel, which is the layout of the buffer allocated below.
    png.format = PNG_FORMAT_RGB;
    image = blank_image(static_cast<int>(png.width), static_cast<int>(png.height));
    if (png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr) == 0) {
        ADD_FAILURE() << "libpng cannot decode the file: " << png.message;
        png_image_free(&png);
    }
    return image;
}

// A failed read is recorded but does not stop the test, since this too returns a value.
RgbImage golden_frame(const char* name) {
    RgbImage image;
    std::string error;
    EXPECT_TRUE(read_png(std::string(TAMSEL_SOURCE_DIR "/tests/golden/") + name, image, error))
        << error;
    return image;
}

// A picture of `width` x `height` from a rule for its pixels.
RgbImage drawn(int width, int height, std::uint8_t (*channel)(int x, int y, int c)) {
    RgbImage image = blank_image(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c) {
                image.pixels[(static_cast<std::size_t>(y) * width + x) * 3 + c] = channel(x, y, c);
            }
        }
    }
    return image;
}

// Hashes the position instead of drawing random numbers: neighbouring values have no simple
// relation, which leaves deflate little to shorten, yet the picture is the same on each run. The
// unsigned arithmetic may wrap without harm.
std::uint8_t noise_channel(int x, int y, int c) {
    std::uint32_t h = static_cast<std::uint32_t>(x) * 73856093u ^
                      static_cast<std::uint32_t>(y) * 19349663u ^
                      static_cast<std::uint32_t>(c) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return static_cast<std::uint8_t>(h ^ (h >> 15));
}

// Steps that wrap below zero when the row above is taken away.
std::uint8_t falling_channel(int x, int y, int c) {
    // At x = 0, c = 0 the value is 255 in row 0 and 218 in row 1; the difference of -37 is stored
    // as 219 in a byte.
    return static_cast<std::uint8_t>(255 - ((y * 37 + x * 3 + c * 90) % 256));
}

std::uint8_t one_colour(int /*x*/, int /*y*/, int c) {
    return static_cast<std::uint8_t>(c == 0 ? 200 : 17 * c);
}

// The picture's data as zlib itself inflates it, which checks the stream's header and checksum:
// the filtered rows, each a filter byte and 3 bytes a pixel.
void expect_zlib_inflates(const std::vector<std::uint8_t>& bytes, int width, int height) {
    std::vector<std::uint8_t> data;
    // The chunks start after the 8-byte signature. Each has 4 bytes of length, 4 of type, its data
    // and 4 of CRC, hence the step of 12 + length: a first chunk of 13 bytes puts the next one at
    // 33.
    for (std::size_t at = 8; at + 12 <= bytes.size();) {
        const std::size_t length = static_cast<std::size_t>(bytes[at]) << 24 |
                                   static_cast<std::size_t>(bytes[at + 1]) << 16 |
                                   static_cast<std::size_t>(bytes[at + 2]) << 8 | bytes[at + 3];
        if (std::memcmp(&bytes[at + 4], "IDAT", 4) == 0) {
            // A PNG may split its picture data over several IDAT chunks, which form one zlib
            // stream only when joined in file order.
            data.insert(data.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at + 8),
                        bytes.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
        }
        at += 12 + length;
    }
    // For 97 x 61 pixels this is (1 + 291) * 61 = 17 812 bytes.
    const uLongf expected = (1 + static_cast<uLongf>(width) * 3) * static_cast<uLongf>(height);
    // The spare byte lets a stream that is one byte too long show up as a wrong length; a longer
    // one runs out of room and is not Z_OK.
    std::vector<std::uint8_t> rows(expected + 1);
    uLongf inflated = static_cast<uLongf>(rows.size());
    // inflated goes in as the room available and comes out as the number of bytes written.
    EXPECT_EQ(uncompress(rows.data(), &inflated, data.data(), static_cast<uLong>(data.size())),
              Z_OK);
    EXPECT_EQ(inflated, expected);
}

void expect_same_pixels(const RgbImage& expected, const RgbImage& actual) {
    // The sizes must agree before the loop, which indexes both pictures by the expected one's
    // length.
    ASSERT_EQ(actual.width, expected.width);
    ASSERT_EQ(actual.height, expected.height);
    for (std::size_t at = 0; at < expected.pixels.size(); ++at) {
        if (actual.pixels[at] != expected.pixels[at]) {
            // Turns the byte offset back into a position: in a picture 300 wide, offset 1000 is
            // pixel 333, so (33, 1), channel 1.
            const std::size_t pixel = at / 3;
            FAIL() << "pixel (" << pixel % expected.width << ", " << pixel / expected.width
                   << ") channel " << at % 3 << ": expected "
                   << static_cast<int>(expected.pixels[at]) << ", got "
                   << static_cast<int>(actual.pixels[at]);
        }
    }
}

}  // namespace

TEST(FramePng, DecodesToThePixelsOfEveryKindOfPicture) {
    struct Case {
        const char* shows;
        RgbImage image;
        std::size_t padding;
    };
    // With its filter bytes, the single column comes to 70 000 rows of 4 bytes, while each row of
    // the widest picture takes 150 001 bytes.
    const Case cases[] = {
        {"a frame of the first phase", golden_frame("frame-00030.png"), 0},
        {"a frame of the last phase, rows padded", golden_frame("frame-00210.png"), 12},
        {"noise, which grows the file past its first room", drawn(300, 200, noise_channel), 0},
        {"values that wrap under the Up filter", drawn(97, 61, falling_channel), 4},
        {"one colour", drawn(64, 48, one_colour), 0},
        {"one pixel", drawn(1, 1, noise_channel), 0},
        {"one row", drawn(513, 1, falling_channel), 0},
        {"one column, taller than a band of rows", drawn(1, 70000, falling_channel), 8},
        {"rows wider than a band", drawn(50000, 3, noise_channel), 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.shows);
        const Bgrx frame = bgrx_of(test.image, test.padding);
        // The encoder has to replace these bytes, not append to them: left in front, they would
        // displace the PNG signature and decoded() would fail.
        std::vector<std::uint8_t> bytes = {1, 2, 3};  // what a slot held before
        std::string error;
        ASSERT_TRUE(encode_frame_png(frame.bytes.data(), frame.width, frame.height, frame.stride,
                                     bytes, error))
            << error;
        expect_same_pixels(test.image, decoded(bytes));
        expect_zlib_inflates(bytes, frame.width, frame.height);
    }
}

TEST(FramePng, FramesAreNoLargerThanLibpngWritesThem) {
    for (const char* name : {"frame-00030.png", "frame-00090.png", "frame-00135.png",
                             "frame-00150.png", "frame-00210.png", "frame-00300.png"}) {
        SCOPED_TRACE(name);
        const Bgrx frame = bgrx_of(golden_frame(name), 0);
        std::vector<std::uint8_t> ours;
        std::vector<std::uint8_t> libpng;
        std::string error;
        ASSERT_TRUE(encode_frame_png(frame.bytes.data(), frame.width, frame.height, frame.stride,
                                     ours, error))
            << error;
        ASSERT_TRUE(encode_png(frame.bytes.data(), frame.width, frame.height, frame.stride,
                               PixelLayout::Bgrx, libpng, error))
            << error;
        EXPECT_LE(ours.size(), libpng.size());
        // A smaller file counts only if nothing was lost, so both files must decode to the same
        // picture.
        expect_same_pixels(decoded(libpng), decoded(ours));
    }
}

TEST(FramePng, TheSamePixelsGiveTheSameBytes) {
    const RgbImage image = golden_frame("frame-00150.png");
    const Bgrx padded = bgrx_of(image, 20);
    Bgrx other_noise = bgrx_of(image, 0);
    // Without padding, each pixel's fourth byte is at 3, 7, 11 and so on, so this changes no
    // colour. The two frames now differ in stride, padding and fourth bytes, none of which may
    // influence the output.
    for (std::size_t at = 3; at < other_noise.bytes.size(); at += 4) {
        other_noise.bytes[at] = 0xff;
    }
    std::vector<std::uint8_t> first;
    std::vector<std::uint8_t> second;
    std::string error;
    ASSERT_TRUE(encode_frame_png(padded.bytes.data(), padded.width, padded.height, padded.stride,
                                 first, error));
    ASSERT_TRUE(encode_frame_png(other_noise.bytes.data(), other_noise.width, other_noise.height,
                                 other_noise.stride, second, error));
    EXPECT_EQ(first, second);
}
