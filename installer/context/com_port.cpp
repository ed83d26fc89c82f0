/*
 * Parses ComPort values from text: fromName drops three leading characters and lets fromNumberText
 * decide.
 */
#include "installer/context/com_port.h"

#include <charconv>

std::optional<ComPort> ComPort::fromName(const std::string& name) {
    if (name.size() <= 3) {
        return std::nullopt;
    }
    return fromNumberText(name.substr(3));
}

std::optional<ComPort> ComPort::fromNumberText(const std::string& text) {
    unsigned value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Refuses empty text, signs, trailing characters and anything above 255: "COM300" gives none.
    if (ec != std::errc() || ptr != text.data() + text.size() || value > 255) {
        return std::nullopt;
    }
    return ComPort(static_cast<uint8_t>(value));
}
