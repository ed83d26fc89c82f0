#pragma once

#include <cstdint>
#include <vector>

// The bytes of one frame to or from the printer.
class Package {
public:
    std::vector<uint8_t> bytes;
};
