// What the front ends' command lines share: whole numbers read strictly, and text from outside
// made fit for a one-line message.
#pragma once

#include <string>
#include <string_view>

// All of `text` as a whole number in `base`: digits only (no sign, no spaces), no overflow.
bool parse_whole_number(std::string_view text, int base, unsigned long long& value);

// `text`, the value of `option`, as a decimal whole number from `smallest` to `largest`; else
// false, with a one-line message naming the option and the range.
bool read_whole_number(const char* option, const char* text, unsigned long long smallest,
                       unsigned long long largest, unsigned long long& value, std::string& error);

// Quoted, with control characters escaped, so that no outside text can break a message's line.
std::string quoted(std::string_view text);

// After getopt_long or getopt_long_only has refused an option: that option as it was written
// (getopt names one that it took for a short option only in optopt).
std::string refused_option(char** argv);
