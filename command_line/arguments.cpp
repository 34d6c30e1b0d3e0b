/*
 * Checks command-line text strictly and words the one-line messages about what is refused. Frame
 * sizes and ranged numbers both go through parse_whole_number, which must use up the whole text;
 * its callers then add their own limits. Failure is returned as false, with a message where the
 * caller passes an error string.
 */
#include "command_line/arguments.h"

#include <getopt.h>

#include <charconv>
#include <cstdio>

bool parse_whole_number(std::string_view text, int base, unsigned long long& value) {
    if (text.empty()) {
        return false;
    }
    const char* end = text.data() + text.size();
    // from_chars stops at the first character that is no digit, so "12x" stores 12 in `value` and
    // yet fails the test for the end.
    const auto [stop, problem] = std::from_chars(text.data(), end, value, base);
    return problem == std::errc() && stop == end;
}

namespace {

bool parse_side(std::string_view text, int& side) {
    unsigned long long value = 0;
    if (!parse_whole_number(text, 10, value) || value < smallest_side || value > largest_side) {
        return false;
    }
    side = static_cast<int>(value);
    return true;
}

}  // namespace

bool parse_frame_size(std::string_view text, int& width, int& height) {
    const std::size_t cross = text.find('x');
    // Only the first x splits: "640x480x2" leaves "480x2", which fails. The width may already be
    // stored by then.
    return cross != std::string_view::npos && parse_side(text.substr(0, cross), width) &&
           parse_side(text.substr(cross + 1), height);
}

bool read_whole_number(const char* option, const char* text, unsigned long long smallest,
                       unsigned long long largest, unsigned long long& value, std::string& error) {
    if (!parse_whole_number(text, 10, value) || value < smallest || value > largest) {
        error = std::string(option) + ": " + quoted(text) + " is not a whole number from " +
                std::to_string(smallest) + " to " + std::to_string(largest);
        return false;
    }
    return true;
}

std::string quoted(std::string_view text) {
    std::string result = "'";
    for (const char character : text) {
        // Read as unsigned, bytes from 0x80 up stay clear of the escapes, so UTF-8 passes
        // unchanged; a newline becomes \x0a.
        const auto byte = static_cast<unsigned char>(character);
        if (byte < 0x20 || byte == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            result += escape;
        } else {
            result += character;
        }
    }
    return result + "'";
}

bool given_once(const char* name, std::vector<std::string>& given, std::string& error) {
    for (const std::string& earlier : given) {
        if (earlier == name) {
            error = "--" + earlier + " is given twice";
            return false;
        }
    }
    given.emplace_back(name);
    return true;
}

std::string refused_option(char** argv) {
    // optopt and optind are getopt's globals, so this must run before the next getopt call.
    return optopt != 0 ? std::string("-") + static_cast<char>(optopt)
                       : std::string(argv[optind - 1]);
}
