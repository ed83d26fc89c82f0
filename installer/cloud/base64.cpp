/*
 * Encodes bytes as base64, turning each group of three bytes into four characters and padding a
 * short last group with '='.
 */
#include "installer/cloud/base64.h"

#include <cstdint>

std::string base64(std::string_view bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four characters for each started group of three: 5 bytes give (5 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t left = bytes.size() - i;
        // The cast to uint8_t stops bytes of 0x80 or more from sign-extending into the upper bits.
        uint32_t n = static_cast<uint8_t>(bytes[i]) << 16;
        if (left > 1) {
            n |= static_cast<uint8_t>(bytes[i + 1]) << 8;
        }
        if (left > 2) {
            n |= static_cast<uint8_t>(bytes[i + 2]);
        }
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        // With one byte left, for example 0x4D, n = 0x4D0000 encodes as "TQ==".
        out += left > 1 ? kAlphabet[(n >> 6) & 63] : '=';
        out += left > 2 ? kAlphabet[n & 63] : '=';
    }
    return out;
}
