#include "image/png_file.h"

#include <png.h>
#include <zlib.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace {

struct PngWrite {
    std::vector<std::uint8_t>* bytes;
    std::string message;
};

void append_bytes(png_structp png, png_bytep data, png_size_t size) {
    auto* write = static_cast<PngWrite*>(png_get_io_ptr(png));
    write->bytes->insert(write->bytes->end(), data, data + size);
}

void no_flush(png_structp /*png*/) {}

// libpng reports an error by calling this, which must not return: it jumps back to the setjmp.
[[noreturn]] void note_error(png_structp png, png_const_charp message) {
    static_cast<PngWrite*>(png_get_error_ptr(png))->message = message;
    png_longjmp(png, 1);
}

void ignore_warning(png_structp /*png*/, png_const_charp /*message*/) {}

}  // namespace

bool encode_png(const std::uint8_t* pixels, int width, int height, std::size_t stride,
                PixelLayout layout, std::vector<std::uint8_t>& bytes, std::string& error) {
    bytes.clear();
    PngWrite write = {&bytes, ""};
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &write, note_error, ignore_warning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        error = "libpng is out of memory";
        return false;
    }
    // Nothing below owns memory that a jump back here would lose.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        error = write.message;
        return false;
    }
    png_set_write_fn(png, &write, append_bytes, no_flush);
    // The fastest level, with the one filter and the match search that suit these pictures: the
    // black background and the smooth rings repeat from row to row, so runs are what deflate
    // finds. Some 10 % larger than libpng's default (level 6, a filter chosen row by row, full
    // search), and nearly five times as fast.
    png_set_compression_level(png, 1);
    png_set_compression_strategy(png, Z_RLE);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    if (layout == PixelLayout::Bgrx) {
        png_set_bgr(png);
        png_set_filler(png, 0, PNG_FILLER_AFTER);  // on writing: the fourth byte is dropped
    }
    for (int y = 0; y < height; ++y) {
        png_write_row(png, pixels + static_cast<std::size_t>(y) * stride);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes,
                std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const int write_errno = errno;
    if (std::fclose(file) != 0 || !written) {
        error = std::strerror(written ? errno : write_errno);
        std::remove(path.c_str());
        return false;
    }
    return true;
}

bool write_png(const std::string& path, const RgbImage& image, std::string& error) {
    std::vector<std::uint8_t> bytes;
    return encode_png(image.pixels.data(), image.width, image.height,
                      static_cast<std::size_t>(image.width) * 3, PixelLayout::Rgb, bytes, error) &&
           write_file(path, bytes, error);
}

bool read_png(const std::string& path, RgbImage& image, std::string& error) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&png, path.c_str()) == 0) {
        error = png.message;
        return false;
    }
    png.format = PNG_FORMAT_RGB;
    image = blank_image(static_cast<int>(png.width), static_cast<int>(png.height));
    const png_color black = {0, 0, 0};
    if (png_image_finish_read(&png, &black, image.pixels.data(), 0, nullptr) == 0) {
        error = png.message;
        png_image_free(&png);
        return false;
    }
    return true;
}
