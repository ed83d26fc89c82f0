#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The number of a version text of decimal components joined by ".": component k is shifted left
// by 24, 16, 8 or 0 bits for k mod 4 = 0, 1, 2, 3 and ORed into the number, so "3.1.2" gives the
// bytes 3, 1, 2, 0 from the top down and a fifth component lands in the top byte again. A
// component above 255 spills into the bits of the one before it, and a first component of 128 or
// more makes the number negative: versions compare as these signed numbers. The empty text gives
// 0. None when a component is not a decimal number (empty, a sign, a blank or a suffix such as
// "2-beta") or does not fit in 31 bits.
std::optional<int32_t> versionNumber(const std::string& text);
