/*
 * Strict text-to-number readers: a signed 32-bit decimal, and a port number taken through ComPort.
 */
#include "installer/device/decimal_text.h"

#include <charconv>

#include "installer/context/com_port.h"

std::optional<int32_t> parseDecimal(const std::string& text) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    // from_chars takes no leading '+', so one is skipped here; "+-5" is refused so that the skip
    // cannot let a second sign through, while "+42" gives 42.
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
    const auto port = ComPort::fromName(portName);
    if (!port) {
        return std::nullopt;
    }
    return port->number();
}
