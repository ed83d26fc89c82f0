#pragma once

#include <cstdint>

namespace nvbackup {

// Control bytes of the printer's line discipline and frames.
inline constexpr uint8_t STX = 0x02;
inline constexpr uint8_t ETX = 0x03;
inline constexpr uint8_t ENQ = 0x05;
inline constexpr uint8_t ACK = 0x06;
inline constexpr uint8_t NAK = 0x15;
inline constexpr uint8_t CAN = 0x18;
inline constexpr uint8_t FS = 0x1C;

// The link's own error numbers, kept in TRegistrator::ErrNo next to the printer's.
inline constexpr uint8_t kErrBroken = 252;     // break requested or AskTO passed
inline constexpr uint8_t kErrWrite = 253;      // writing the request failed
inline constexpr uint8_t kErrRead = 254;       // reading the answer failed otherwise
inline constexpr uint8_t kErrMalformed = 255;  // malformed answer or wrong checksum

// Error numbers from here up are the link's, below are the printer's.
inline constexpr uint8_t kFirstLinkError = 240;

}  // namespace nvbackup
