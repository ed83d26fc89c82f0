#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace nvbackup {

// Two upper-case hexadecimal digits per byte.
std::string ToHexUpper(const uint8_t* data, size_t count);

// The XOR of the bytes as two upper-case hexadecimal digits.
std::string ChecksumText(std::string_view bytes);

// Decodes pairs of hexadecimal digits (either case) into dest, at most maxCount bytes, stopping
// at the first pair that is not hexadecimal or not whole. Bytes of dest past the decoded ones
// are left as they were. Returns the number of bytes decoded.
size_t HexToBytes(std::string_view text, uint8_t* dest, size_t maxCount);

// -1 for a character that is not a hexadecimal digit.
int HexDigitValue(char c);

}  // namespace nvbackup
