#pragma once

#include <string>

namespace fakes {

// The text with A-Z turned into a-z and every other byte left alone: the case folding the fakes
// use for names that Windows compares without regard to case.
inline std::string asciiLower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

}  // namespace fakes
