#pragma once

#include <cstdint>
#include <string>

namespace nvbackup {

// One of the printer's two memory areas as the backup program moves it.
struct MemoryArea {
    std::string name;          // "NVR" or "FRAM", as in the console lines
    uint32_t size = 0;         // bytes
    uint32_t baseAddress = 0;  // address of offset 0 in the printer
    std::string readField;     // area field of 0x91
    std::string writeField;    // area field of 0x97
};

// Bytes per read or write request at most.
inline constexpr uint32_t kBlockBytes = 64;

// 4096 bytes from address 61440 (0xF000).
MemoryArea NvrArea();
// From address 0: 65536 bytes for firmware versions below 600, 32768 from 600 on.
MemoryArea FramArea(int32_t firmwareVersion);

}  // namespace nvbackup
