/*
 * Cuts the page's query string into pairs, turns each known one into a checked number or size in
 * PageOptions, and picks the page's mode from the names that came. read_page_options drives it: a
 * pair is split, then decoded, then handed to read_one, which converts and range-checks the value.
 * Rules about which names go together wait until the loop has seen every pair, so the order of the
 * pairs does not matter to them. The first failure ends the reading with a message in error, and
 * options may by then be partly filled.
 */
#include "web/page_options.h"

#include <cstdio>
#include <vector>

#include "command_line/arguments.h"

namespace {

constexpr int largest_bench_seconds = 600;
// read_one takes any name that is not one of the first four as bench, so a name added here needs a
// branch of its own there.
constexpr const char* names[] = {"seed", "fps", "frame", "size", "bench"};

int hex_digit(char character) {
    if (character >= '0' && character <= '9') {
        return character - '0';
    }
    if (character >= 'a' && character <= 'f') {
        return character - 'a' + 10;
    }
    if (character >= 'A' && character <= 'F') {
        return character - 'A' + 10;
    }
    return -1;
}

// A name or value as browsers' forms and share tools encode them: `+` for a space, `%XX` for a
// byte; a `%` without two hex digits stays as it is, as URLSearchParams reads it.
std::string decoded(std::string_view text) {
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            result += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 &&
                   hex_digit(text[i + 2]) >= 0) {
            // "%41" gives 4 * 16 + 1 = 65, the letter A. The bytes of a longer UTF-8 character
            // come out one at a time and are not checked here.
            result += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
            i += 2;
        } else {
            result += text[i];
        }
    }
    return result;
}

// The length of the well-formed UTF-8 character at the start of text, 0 if there is none.
std::size_t utf8_length(std::string_view text) {
    // Where char is signed, bytes from 0x80 up would be negative and fail the comparisons below,
    // hence the cast.
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // Reads the first byte unchecked, so text must not be empty; the loop in shown sees to that.
    const unsigned char first = byte(0);
    // 0x80 to 0xBF only continue a character, 0xC0 and 0xC1 could only start overlong forms, and
    // 0xF5 and up would pass U+10FFFF.
    std::size_t length = first < 0x80   ? 1
                         : first < 0xC2 ? 0
                         : first < 0xE0 ? 2
                         : first < 0xF0 ? 3
                         : first < 0xF5 ? 4
                                        : 0;
    // A character cut off at the end of text stops here, before the loop would read past it.
    if (length == 0 || length > text.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return 0;
        }
    }
    // No overlong forms, surrogates or code points past U+10FFFF.
    if (length > 1 && ((first == 0xE0 && byte(1) < 0xA0) || (first == 0xED && byte(1) > 0x9F) ||
                       (first == 0xF0 && byte(1) < 0x90) || (first == 0xF4 && byte(1) > 0x8F))) {
        return 0;
    }
    return length;
}

// A decoded value for the message line, in quotes: the characters as given, but control
// characters and bytes that are no UTF-8 as \xNN, so that a line is always one line of text.
std::string shown(std::string_view text) {
    std::string result = "'";
    while (!text.empty()) {
        const auto first = static_cast<unsigned char>(text[0]);
        std::size_t length = utf8_length(text);
        // U+0080 to U+009F are control characters too, but well-formed ones of two bytes, 0xC2
        // 0x80 to 0xC2 0x9F, so the length alone does not find them.
        const bool c1_control =
            first == 0xC2 && length == 2 && static_cast<unsigned char>(text[1]) < 0xA0;
        if (length == 0 || first < 0x20 || first == 0x7F || c1_control) {
            // A malformed sequence gives up one byte only, so the next round can find a good
            // character right after it.
            const std::size_t bytes = c1_control ? 2 : 1;
            for (std::size_t i = 0; i < bytes; ++i) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\x%02x",
                              static_cast<unsigned char>(text[i]));
                result += escape;
            }
            length = bytes;
        } else {
            result += text.substr(0, length);
        }
        text.remove_prefix(length);
    }
    return result + "'";
}

bool read_number(const std::string& name, const std::string& value, unsigned long long smallest,
                 unsigned long long largest, unsigned long long& number, std::string& error) {
    // Both bounds are allowed values. The range is tested only once the parse has succeeded, and
    // callers use number only on true, which makes their narrowing casts fit.
    if (!parse_whole_number(value, 10, number) || number < smallest || number > largest) {
        error = name + ": " + shown(value) + " is not a whole number from " +
                std::to_string(smallest) + " to " + std::to_string(largest);
        return false;
    }
    return true;
}

bool read_size(const std::string& value, PageOptions& options, std::string& error) {
    if (!parse_frame_size(value, options.width, options.height)) {
        error = "size: " + shown(value) + " is not WxH with each side from " +
                std::to_string(smallest_side) + " to " + std::to_string(largest_side);
        return false;
    }
    return true;
}

bool read_one(const std::string& name, const std::string& value, PageOptions& options,
              std::string& error) {
    unsigned long long number = 0;
    if (name == "seed") {
        options.seed_given = true;
        if (!read_number(name, value, 0, largest_seed, number, error)) {
            return false;
        }
        options.seed = static_cast<std::uint32_t>(number);
    } else if (name == "fps") {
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
    // Clears what an earlier call left, ignored_names included; error is not cleared on success.
    options = PageOptions{};
    if (!query.empty() && query.front() == '?') {
        query.remove_prefix(1);
    }
    std::vector<std::string> given;
    while (!query.empty()) {
        const std::size_t end = query.find('&');
        const std::string_view pair = query.substr(0, end);
        // After a final "&", end + 1 equals the size, for which substr gives an empty view, and
        // the loop ends.
        query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
        if (pair.empty()) {
            continue;  // "?seed=1&" and "?&seed=1" read as "?seed=1"
        }
        // Splitting comes before decoding, so an encoded "%26" or "%3D" stays part of its name or
        // value. Only the first "=" splits; without one the whole pair is the name and the value
        // is empty.
        const std::size_t equals = pair.find('=');
        const std::string name = decoded(pair.substr(0, equals));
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
        // Tested before the value is read, so "seed=1&seed=x" is reported as a repeat, not as a
        // bad number.
        for (const std::string& earlier : given) {
            if (earlier == name) {
                error = name + " is given twice";
                return false;
            }
        }
        given.push_back(name);
        const std::string value = decoded(
            equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1));
        if (!read_one(name, value, options, error)) {
            return false;
        }
    }

    // Asks which names came, not what options holds: frame=0 is a valid request yet equals the
    // default.
    const auto has = [&given](const char* name) {
        for (const std::string& earlier : given) {
            if (earlier == name) {
                return true;
            }
        }
        return false;
    };
    // From here on at most one of frame and bench is present, which the choices of message and
    // mode below rely on.
    if (has("frame") && has("bench")) {
        error = "frame and bench cannot be given together";
        return false;
    }
    if (has("frame") && !has("size")) {
        error = "frame needs size, such as size=640x480";
        return false;
    }
    // bench may come without size, which leaves width and height at 0.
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
