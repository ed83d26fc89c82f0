#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace nvbackup {

// A whole number in decimal: an optional sign and at least one digit, nothing else, within
// 32 bits.
bool ParseWholeNumber(std::string_view text, int32_t& value);

// Four dotted decimal parts of 0 to 255, nothing else.
bool IsDottedIPv4(std::string_view text);

// Removes leading and trailing blanks and control characters.
std::string TrimBlanks(std::string_view text);

}  // namespace nvbackup
