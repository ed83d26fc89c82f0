#pragma once

#include <cstdint>
#include <string>

#include "installer/device/device.h"

// One firmware image the installer ships in the payload's "Setup\BIOS" folder: its family prefix
// and the version the printer reports once it runs it. The file name is the prefix, the version
// and ".bin".
struct ShippedImage {
    const char* prefix;
    uint32_t major;
    uint32_t minor;
    uint32_t build;

    // "565.1.0"
    std::string versionText() const;
    // "Zentor2F_565.1.0.bin"
    std::string fileName() const;
};

inline constexpr ShippedImage kZentorImage = {"Zentor2F_", 565, 1, 0};
inline constexpr ShippedImage kOstraImage = {"FM16_", 665, 4, 32};

// The image for this printer: the Zentor image when its state bits mark a Zentor 2F (model 8),
// the other image for every other printer, the PPP variant included.
const ShippedImage& FirmwareImageFor(const Device& device);
// The file name of that image.
std::string FirmwareImageName(const Device& device);
