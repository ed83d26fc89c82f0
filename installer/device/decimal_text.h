#pragma once

#include <cstdint>
#include <optional>
#include <string>

// A whole decimal number with an optional sign that fits 32 bits signed; none for anything else
// (blanks, hex, empty text).
std::optional<int32_t> parseDecimal(const std::string& text);

// The port number of "COM<n>" (ComPort::fromName).
std::optional<uint8_t> parsePortNumber(const std::string& portName);
