/*
 * Parses a dotted version by reading each component with std::from_chars into an int32_t and ORing
 * it into a 32-bit word, one byte position per component, cycling every four.
 */
#include "installer/services/version_number.h"

#include <charconv>

std::optional<int32_t> versionNumber(const std::string& text) {
    uint32_t bits = 0;
    if (text.empty()) {
        return 0;
    }
    size_t start = 0;
    for (unsigned k = 0;; ++k) {
        const size_t dot = text.find('.', start);
        const size_t end = dot == std::string::npos ? text.size() : dot;
        const char* first = text.data() + start;
        const char* last = text.data() + end;
        int32_t component = 0;
        auto [ptr, ec] = std::from_chars(first, last, component);
        if (first == last || *first == '-' || ec != std::errc() || ptr != last) {
            return std::nullopt;
        }
        // "1.300" and "0.300" both give 0x012C0000, since 300 shifted by 16 sets bit 24 itself.
        bits |= static_cast<uint32_t>(component) << (24 - 8 * (k % 4));
        if (dot == std::string::npos) {
            break;
        }
        start = dot + 1;
    }
    return static_cast<int32_t>(bits);
}
