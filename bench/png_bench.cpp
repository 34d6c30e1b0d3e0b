// The PNG encoders on a capture's own frames: each frame of a folder (frame-*.png, as
// tamsel-capture writes them) encoded as the GL hands it over, blue first with a fourth byte, by
// libpng and by the frames' own encoder, on one thread. Prints a line for each encoder: its name,
// milliseconds a frame (the median of the repetitions) and bytes a frame.
// Usage: tamsel_png_bench DIR [REPETITIONS]
#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "image/frame_png.h"
#include "image/png_file.h"
#include "image/rgb_image.h"

namespace {

// Rows follow each other without padding, so a row takes width * 4 bytes, the stride both encoders
// are given.
struct Frame {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgrx;
};

// A folder that cannot be opened gives an empty result, as one without matching names does, and
// main reports both alike. A PNG that cannot be read ends the program, so no figures come from a
// partial set.
std::vector<Frame> frames_in(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            // Searching backwards from position 0 can match only at the start, which makes rfind a
            // prefix test.
            if (name.rfind("frame-", 0) == 0 && name.size() > 4 &&
                name.compare(name.size() - 4, 4, ".png") == 0) {
                names.push_back(name);
            }
        }
        closedir(dir);
    }
    // readdir promises no order; sorting gives the encoders the same sequence on every run.
    std::sort(names.begin(), names.end());
    std::vector<Frame> frames;
    for (const std::string& name : names) {
        RgbImage image;
        std::string error;
        if (!read_png(folder + "/" + name, image, error)) {
            std::fprintf(stderr, "tamsel_png_bench: %s: %s\n", name.c_str(), error.c_str());
            std::exit(1);
        }
        Frame frame{image.width, image.height, {}};
        // Three bytes a pixel become four: 2 pixels grow from 6 bytes to 8. Pixel 1 reads bytes 3
        // to 5 and writes 4 to 6 in reverse; byte 7 keeps the zero from resize.
        frame.bgrx.resize(image.pixels.size() / 3 * 4);
        for (std::size_t pixel = 0; pixel < image.pixels.size() / 3; ++pixel) {
            frame.bgrx[pixel * 4] = image.pixels[pixel * 3 + 2];
            frame.bgrx[pixel * 4 + 1] = image.pixels[pixel * 3 + 1];
            frame.bgrx[pixel * 4 + 2] = image.pixels[pixel * 3];
        }
        frames.push_back(std::move(frame));
    }
    return frames;
}

bool with_libpng(const Frame& frame, std::vector<std::uint8_t>& bytes, std::string& error) {
    return encode_png(frame.bgrx.data(), frame.width, frame.height,
                      static_cast<std::size_t>(frame.width) * 4, PixelLayout::Bgrx, bytes, error);
}

bool fused(const Frame& frame, std::vector<std::uint8_t>& bytes, std::string& error) {
    return encode_frame_png(frame.bgrx.data(), frame.width, frame.height,
                            static_cast<std::size_t>(frame.width) * 4, bytes, error);
}

// Needs at least one frame and one repetition: it divides by the frame count and indexes the
// sorted times. main ensures both.
void measure(const char* name,
             bool (*encode)(const Frame&, std::vector<std::uint8_t>&, std::string&),
             const std::vector<Frame>& frames, int repetitions) {
    std::vector<double> ms_a_frame;
    double bytes_a_frame = 0;
    // One buffer serves all the encodes, and its size is added after each, so an encoder must
    // replace the contents, not append.
    std::vector<std::uint8_t> bytes;
    for (int repetition = 0; repetition < repetitions; ++repetition) {
        std::size_t total_bytes = 0;
        const auto started = std::chrono::steady_clock::now();
        for (const Frame& frame : frames) {
            std::string error;
            if (!encode(frame, bytes, error)) {
                std::fprintf(stderr, "tamsel_png_bench: %s: %s\n", name, error.c_str());
                std::exit(1);
            }
            total_bytes += bytes.size();
        }
        // The clock spans a pass over all frames, so each entry is that pass's mean per frame.
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - started;
        ms_a_frame.push_back(took.count() / static_cast<double>(frames.size()));
        bytes_a_frame = static_cast<double>(total_bytes) / static_cast<double>(frames.size());
    }
    std::sort(ms_a_frame.begin(), ms_a_frame.end());
    // With an even count this takes the upper of the two middle times: of 4, index 2, the third
    // smallest. The size printed is the last pass's.
    std::printf("%s %.3f %.0f\n", name, ms_a_frame[ms_a_frame.size() / 2], bytes_a_frame);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: tamsel_png_bench DIR [REPETITIONS]\n");
        return 2;
    }
    // atoi gives 0 for text that is no number, which max raises to one repetition.
    const int repetitions = argc == 3 ? std::max(1, std::atoi(argv[2])) : 5;
    // Decoding and reordering finish here, before any timing starts, and all frames stay in memory
    // for both encoders.
    const std::vector<Frame> frames = frames_in(argv[1]);
    if (frames.empty()) {
        std::fprintf(stderr, "tamsel_png_bench: no frame-*.png in %s\n", argv[1]);
        return 1;
    }
    measure("libpng", with_libpng, frames, repetitions);
    measure("fused", fused, frames, repetitions);
    return 0;
}
