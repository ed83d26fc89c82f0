#pragma once

#include <array>
#include <cstdint>
#include <optional>

// The bytes of the printer's loader protocol.
namespace loader_bytes {
inline constexpr std::array<uint8_t, 2> kSync = {0x00, 0xFE};
inline constexpr uint8_t kBegin = 0x01;
inline constexpr uint8_t kBlock = 0x02;
inline constexpr uint8_t kFinish = 0x04;
inline constexpr uint8_t kDeviceType = 0x05;
inline constexpr uint8_t kSetSpeed = 0x07;
inline constexpr uint8_t kParameter = 0x08;

inline constexpr uint8_t kAck = 0x06;
inline constexpr uint8_t kUsbReady = 0x08;  // the loader's answer to SYNC on a USB connection
inline constexpr uint8_t kNak = 0x15;       // the whole transfer again, from BEGIN
inline constexpr uint8_t kCan = 0x18;       // the loader could not write its flash memory
// What an answer byte holds before a read: none of the answers above.
inline constexpr uint8_t kNothing = 0xFF;

inline constexpr size_t kBlockData = 256;
inline constexpr size_t kBlockMessage = 1 + kBlockData + 1;  // 02, data, sum
// The image's last bytes: the PARAMETER bytes, the flags, the device type.
inline constexpr size_t kTrailer = 6;
inline constexpr uint8_t kFlagParameter = 0x01;

// The speed the loader listens at after its restart.
inline constexpr uint32_t kLoaderSpeed = 19200;
// Waits of the protocol.
inline constexpr uint32_t kEraseMs = 10000;
inline constexpr uint32_t kReopenMs = 1000;
inline constexpr uint32_t kUsbReopenMs = 3000;
inline constexpr uint32_t kRestartToSyncMs = 100;
}  // namespace loader_bytes

// The SET SPEED code of a line speed: 19200 0, 38400 1, 57600 2, 115200 3; none for others.
inline std::optional<uint8_t> LoaderSpeedCode(uint32_t speed) {
    switch (speed) {
        case 19200:
            return 0;
        case 38400:
            return 1;
        case 57600:
            return 2;
        case 115200:
            return 3;
        default:
            return std::nullopt;
    }
}
