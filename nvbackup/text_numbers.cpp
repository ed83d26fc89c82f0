/*
 * Parses decimal numbers and dotted IPv4 addresses, and trims blanks from text. IsDottedIPv4 calls
 * ParseWholeNumber on each part.
 */
#include "nvbackup/text_numbers.h"

#include <limits>

namespace nvbackup {

bool ParseWholeNumber(std::string_view text, int32_t& value) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return false;
    }
    int64_t number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        number = number * 10 + (c - '0');
        // The limit is INT32_MAX + 1 so that "-2147483648" fits. Checking after every digit keeps
        // the 64-bit sum from overflowing on long input.
        if (number > int64_t{std::numeric_limits<int32_t>::max()} + 1) {
            return false;
        }
    }
    number = negative ? -number : number;
    // "+2147483648" passes the loop but is refused here.
    if (number > std::numeric_limits<int32_t>::max()) {
        return false;
    }
    value = static_cast<int32_t>(number);
    return true;
}

bool IsDottedIPv4(std::string_view text) {
    int parts = 0;
    size_t pos = 0;
    while (true) {
        size_t dot = text.find('.', pos);
        std::string_view part =
            text.substr(pos, dot == std::string_view::npos ? text.npos : dot - pos);
        int32_t value = 0;
        if (part.empty() || part.size() > 3 || part.front() == '+' || part.front() == '-' ||
            !ParseWholeNumber(part, value) || value > 255) {
            return false;
        }
        ++parts;
        if (dot == std::string_view::npos) {
            break;
        }
        pos = dot + 1;
    }
    // "1.2.3" ends with 3 parts and fails, and "1.2.3.4." fails inside the loop on its empty last
    // part.
    return parts == 4;
}

std::string TrimBlanks(std::string_view text) {
    // Every byte up to space counts as blank; bytes from 0x80 up are kept because the test is
    // unsigned.
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

}  // namespace nvbackup
