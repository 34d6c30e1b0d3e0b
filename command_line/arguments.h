// What the front ends' command lines share: whole numbers read strictly, and text from outside
// made fit for a one-line message.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// All of `text` as a whole number in `base`: digits only (no sign, no spaces), no overflow.
bool parse_whole_number(std::string_view text, int base, unsigned long long& value);

// `text`, the value of `option`, as a decimal whole number from `smallest` to `largest`; else
// false, with a one-line message naming the option and the range.
bool read_whole_number(const char* option, const char* text, unsigned long long smallest,
                       unsigned long long largest, unsigned long long& value, std::string& error);

// What every front end takes alike: seeds of 32 bits, 1 to 1000 frames a second, and frame sides
// of 32 to 4096 pixels.
constexpr unsigned long long largest_seed = 4294967295ULL;
constexpr int largest_fps = 1000;
constexpr int smallest_side = 32;
constexpr int largest_side = 4096;

// All of `text` as WIDTHxHEIGHT, each side a decimal whole number from smallest_side to
// largest_side.
bool parse_frame_size(std::string_view text, int& width, int& height);

// Quoted, with control characters escaped, so that no outside text can break a message's line.
std::string quoted(std::string_view text);

// After getopt_long or getopt_long_only has read `name`, an option that takes a value: false, with
// a message naming it, if it was read before, as which of its values is meant would be a guess.
// `given` keeps the names read so far. (An option without a value says the same thing again.)
bool given_once(const char* name, std::vector<std::string>& given, std::string& error);

// After getopt_long or getopt_long_only has refused an option: that option as it was written
// (getopt names one that it took for a short option only in optopt).
std::string refused_option(char** argv);
