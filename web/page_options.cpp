/*
 * Splits the address's query into pairs, reads each known one into PageOptions, and only then
 * judges which may stand together, so the pairs can come in any order. The names seen are kept in
 * a list, which serves both to refuse repeats and to make the later combination checks. The first
 * failure ends the reading with a message, leaving options partly filled, so callers should use
 * them only after true.
 */
#include "web/page_options.h"

#include <vector>

#include "command_line/arguments.h"

namespace {

constexpr int largest_bench_seconds = 600;
// Each name here needs its own branch in read_one, whose last else takes whatever is left as
// bench.
constexpr const char* names[] = {"seed", "fps", "frame", "size", "bench"};

bool read_number(const std::string& name, const std::string& value, unsigned long long smallest,
                 unsigned long long largest, unsigned long long& number, std::string& error) {
    return read_whole_number(name.c_str(), value.c_str(), smallest, largest, number, error);
}

bool read_size(const std::string& value, PageOptions& options, std::string& error) {
    if (!parse_frame_size(value, options.width, options.height)) {
        error = "size: " + quoted(value) + " is not WxH with each side from " +
                std::to_string(smallest_side) + " to " + std::to_string(largest_side);
        return false;
    }
    return true;
}

bool read_one(const std::string& name, const std::string& value, PageOptions& options,
              std::string& error) {
    unsigned long long number = 0;
    if (name == "seed") {
        // Tells an explicit seed=1 from the default, which is also 1.
        options.seed_given = true;
        if (!read_number(name, value, 0, largest_seed, number, error)) {
            return false;
        }
        options.seed = static_cast<std::uint32_t>(number);
    } else if (name == "fps") {
        // The lower limit is 1 because 0 in options.fps already means that no rate was given;
        // fps=0 is an error.
        if (!read_number(name, value, 1, largest_fps, number, error)) {
            return false;
        }
        options.fps = static_cast<int>(number);
    } else if (name == "frame") {
        if (!read_number(name, value, 0, largest_frame, number, error)) {
            return false;
        }
        options.frame = static_cast<int>(number);
    } else if (name == "size") {
        return read_size(value, options, error);
    } else {
        if (!read_number(name, value, 1, largest_bench_seconds, number, error)) {
            return false;
        }
        options.bench_seconds = static_cast<int>(number);
    }
    return true;
}

}  // namespace

bool read_page_options(std::string_view query, PageOptions& options, std::string& error) {
    options = PageOptions{};
    if (!query.empty() && query.front() == '?') {
        query.remove_prefix(1);
    }
    std::vector<std::string> given;
    while (!query.empty()) {
        const std::size_t end = query.find('&');
        const std::string_view pair = query.substr(0, end);
        // Without the npos case, end + 1 would wrap to 0 and the last pair would be read for ever.
        // From "seed=7&fps=30", the first pass takes "seed=7" and leaves "fps=30"; the second
        // leaves nothing.
        query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
        if (pair.empty()) {
            continue;  // "?seed=1&" and "?&seed=1" read as "?seed=1"
        }
        const std::size_t equals = pair.find('=');
        // Only the first "=" splits, so "seed=1=2" has the value "1=2". Nothing is percent-decoded
        // and case counts: "Seed" is an unknown name.
        const std::string name(pair.substr(0, equals));
        bool known = false;
        for (const char* candidate : names) {
            known = known || name == candidate;
        }
        if (!known) {
            bool noted = false;
            for (const std::string& earlier : options.ignored_names) {
                noted = noted || earlier == name;
            }
            if (!noted) {
                options.ignored_names.push_back(name);
            }
            continue;
        }
        // A repeat fails even with the same value, whereas unknown names may recur.
        for (const std::string& earlier : given) {
            if (earlier == name) {
                error = name + " is given twice";
                return false;
            }
        }
        given.push_back(name);
        const std::string value(equals == std::string_view::npos ? std::string_view()
                                                                 : pair.substr(equals + 1));
        if (!read_one(name, value, options, error)) {
            return false;
        }
    }

    // Asks what was given, not what options holds: frame=0 is a valid request that looks just like
    // the default.
    const auto has = [&given](const char* name) {
        for (const std::string& earlier : given) {
            if (earlier == name) {
                return true;
            }
        }
        return false;
    };
    // Comes first so that the checks below meet at most one of the two.
    if (has("frame") && has("bench")) {
        error = "frame and bench cannot be given together";
        return false;
    }
    // Bench may go without size, leaving width and height at 0.
    if (has("frame") && !has("size")) {
        error = "frame needs size, such as size=640x480";
        return false;
    }
    if (has("size") && !has("frame") && !has("bench")) {
        error = "size goes with frame or bench";
        return false;
    }
    if (has("fps") && (has("frame") || has("bench"))) {
        error = has("frame") ? "fps cannot go with frame, which plays at 60 frames a second"
                             : "fps cannot go with bench, which plays as fast as it can";
        return false;
    }
    if (has("frame")) {
        options.mode = PageMode::Frame;
    } else if (has("bench")) {
        options.mode = PageMode::Bench;
    }
    return true;
}
