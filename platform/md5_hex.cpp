/*
 * Turns each digest byte into two upper-case hex digits, high nibble first.
 */
#include "platform/md5.h"

namespace platform {

std::string md5Hex(const Md5Digest& digest) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(digest.size() * 2);
    for (uint8_t byte : digest) {
        text += kHex[byte >> 4];
        text += kHex[byte & 0x0F];
    }
    return text;
}

}  // namespace platform
