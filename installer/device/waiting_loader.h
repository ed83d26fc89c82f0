#pragma once

#include <cstdint>
#include <string>

#include "installer/context/com_port.h"

// A printer that answers as its loader instead of its firmware: an update cut off in the middle
// (a pulled cable, a power cut) left it there with no working firmware, waiting for an image.
struct WaitingLoader {
    ComPort port{0};
    std::string connectionType;  // "USB" (the loader answered 08, or a USB serial device), "COM"
    uint8_t deviceType = 0;      // the second byte of the loader's answer to DEVICE TYPE
    // The entry of the speed table at which the loader answered: 19200 after its restart or a
    // power-up, or the speed a cut-off update had switched it to.
    uint32_t speedIndex = 3;
};
