/*
 * Converts between RgbImage and PNG files with libpng's simplified interface, where one png_image
 * carries the size, the format and the error text. Both directions use 8-bit RGB rows without
 * padding, as RgbImage stores them.
 */
#include "tools/image/png_file.h"

#include <png.h>

#include <cstring>

bool write_png(const std::string& path, const RgbImage& image, std::string& error) {
    png_image png;
    // libpng requires the struct to be zeroed and its version set before the first call.
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGB;
    // libpng's simplified interface removes a file it could not finish.
    if (png_image_write_to_file(&png, path.c_str(), 0, image.pixels.data(), 0, nullptr) == 0) {
        error = png.message;
        return false;
    }
    return true;
}

bool read_png(const std::string& path, RgbImage& image, std::string& error) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&png, path.c_str()) == 0) {
        error = png.message;
        return false;
    }
    // Set after the header has been read, because that step fills in the file's own format; the
    // new value asks for conversion to RGB.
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
