#include "installer/device/decimal_text.h"

#include <charconv>

std::optional<int32_t> parseDecimal(const std::string& text) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+') {
        ++begin;
        if (begin != end && *begin == '-') {
            return std::nullopt;
        }
    }
    int32_t value = 0;
    auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || ptr != end || begin == end) {
        return std::nullopt;
    }
    return value;
}

std::optional<uint8_t> parsePortNumber(const std::string& portName) {
    if (portName.size() <= 3) {
        return std::nullopt;
    }
    const std::string rest = portName.substr(3);
    unsigned value = 0;
    auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    // A number that does not fit the port number would open some other port.
    if (ec != std::errc() || ptr != rest.data() + rest.size() || value > 255) {
        return std::nullopt;
    }
    return static_cast<uint8_t>(value);
}
