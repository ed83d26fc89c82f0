/*
 * Converts bytes to and from hexadecimal text and forms the XOR checksum text that ParseAnswer
 * compares.
 */
#include "nvbackup/hex_text.h"

namespace nvbackup {
namespace {

constexpr char kUpperDigits[] = "0123456789ABCDEF";

}  // namespace

// High nibble first, so 0x3A gives "3A"; a count of 0 gives an empty string.
std::string ToHexUpper(const uint8_t* data, size_t count) {
    std::string text;
    text.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        text += kUpperDigits[data[i] >> 4];
        text += kUpperDigits[data[i] & 0x0F];
    }
    return text;
}

// Bytes 0x31 and 0x03 XOR to 0x32, giving "32"; empty input gives "00".
std::string ChecksumText(std::string_view bytes) {
    uint8_t sum = 0;
    for (char c : bytes) {
        sum ^= static_cast<uint8_t>(c);
    }
    return ToHexUpper(&sum, 1);
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

size_t HexToBytes(std::string_view text, uint8_t* dest, size_t maxCount) {
    size_t done = 0;
    // The done*2+1 test stops before an unpaired last digit, so "ABC" decodes one byte.
    while (done < maxCount && done * 2 + 1 < text.size()) {
        int high = HexDigitValue(text[done * 2]);
        int low = HexDigitValue(text[done * 2 + 1]);
        if (high < 0 || low < 0) {
            break;
        }
        dest[done++] = static_cast<uint8_t>(high << 4 | low);
    }
    return done;
}

}  // namespace nvbackup
