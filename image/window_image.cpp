/*
 * Copies a window's pixels from the X server into an RgbImage in one request. Each colour mask of
 * the fetched image is first reduced to a shift and a largest value, which then serve to scale
 * that channel of every pixel to 0 to 255.
 */
#include "image/window_image.h"

#include <X11/Xutil.h>

namespace {

// Where a channel lies in an X pixel: its lowest bit and its largest value.
struct ChannelField {
    int shift = 0;
    unsigned long largest = 0;
};

ChannelField field_of(unsigned long mask) {
    ChannelField field;
    // With no bit set the loop below would never find one; `largest` stays 0, which channel_value
    // answers with 0 rather than divide by it.
    if (mask == 0) {
        return field;
    }
    while (((mask >> field.shift) & 1u) == 0) {
        ++field.shift;
    }
    field.largest = mask >> field.shift;
    return field;
}

std::uint8_t channel_value(unsigned long pixel, ChannelField field) {
    if (field.largest == 0) {
        return 0;
    }
    const unsigned long value = (pixel >> field.shift) & field.largest;
    // Adding half of `largest` rounds to nearest: mask 0xf800 gives shift 11 and largest 31, so 16
    // becomes (4080 + 15) / 31 = 132.
    return static_cast<std::uint8_t>((value * 255u + field.largest / 2) / field.largest);
}

}  // namespace

bool read_window_image(Display* display, Window window, int width, int height, RgbImage& image) {
    XImage* shot = XGetImage(display, window, 0, 0, static_cast<unsigned>(width),
                             static_cast<unsigned>(height), AllPlanes, ZPixmap);
    // On this path `image` keeps its former contents.
    if (shot == nullptr) {
        return false;
    }
    const ChannelField red = field_of(shot->red_mask);
    const ChannelField green = field_of(shot->green_mask);
    const ChannelField blue = field_of(shot->blue_mask);
    image = blank_image(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned long pixel = XGetPixel(shot, x, y);
            const std::size_t at = pixel_offset(image, x, y);
            image.pixels[at] = channel_value(pixel, red);
            image.pixels[at + 1] = channel_value(pixel, green);
            image.pixels[at + 2] = channel_value(pixel, blue);
        }
    }
    XDestroyImage(shot);
    return true;
}
