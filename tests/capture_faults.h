// The words that start a tool with the faults of tests/capture_faults_preload.cpp preloaded.
#pragma once

#include <string>
#include <vector>

#include "tool_environment.h"

// `env`, the preload beside any that the suite's build gives every tool, and the settings of the
// faults (NAME=VALUE): the words to put before the tool's command.
inline std::vector<std::string> with_faults(const std::vector<std::string>& faults) {
    std::string preload = "LD_PRELOAD=" TAMSEL_CAPTURE_FAULTS;
    for (const char* const* setting = tool_environment; *setting != nullptr; ++setting) {
        const std::string text = *setting;
        if (text.rfind("LD_PRELOAD=", 0) == 0) {
            preload = text + ":" TAMSEL_CAPTURE_FAULTS;
        }
    }
    std::vector<std::string> words = {"env", preload};
    words.insert(words.end(), faults.begin(), faults.end());
    return words;
}
