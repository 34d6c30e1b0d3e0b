// The parameters in the page's address, read as strictly as the native tools read their options.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class PageMode {
    Play,   // one step a frame of the browser's, or paced to fps
    Frame,  // one frame of the capture's simulated clock, then stop
    Bench,  // as fast as the browser lets it, for bench_seconds
};

struct PageOptions {
    PageMode mode = PageMode::Play;
    bool seed_given = false;
    std::uint32_t seed = 1;
    int fps = 0;  // 0: one step for each frame that the browser shows
    int frame = 0;
    int width = 0;  // 0: the window's size at its pixel ratio
    int height = 0;
    int bench_seconds = 0;
    // Names that the page does not know, such as those that sites and mail add to the links they
    // pass on (fbclid, utm_source), each once, in the order given.
    std::vector<std::string> ignored_names;
};

// Frames 0 to largest_frame, as tamsel-capture's largest capture numbers them.
constexpr int largest_frame = 99999;

// `query` as location.search gives it: empty, or "?" and name=value pairs joined by "&", each
// name and value percent-encoded, with `+` for a space, as browsers and share tools write them.
// Names: seed (0 to 4294967295), fps (1 to 1000), frame (0 to largest_frame, with size), size
// (WxH, each side 32 to 4096, with frame or bench) and bench (seconds, 1 to 600); each at most
// once, and fps with neither frame nor bench. Other names are set aside in ignored_names, and
// empty pairs skipped. False, with a one-line message, for anything else, in which a value shows
// as decoded, with control characters and bytes that are no UTF-8 written as \xNN.
bool read_page_options(std::string_view query, PageOptions& options, std::string& error);
