#pragma once

#include <string>

#include "installer/device/device.h"

// The shipped images, one per printer family, in the payload's "Setup\BIOS" folder.
inline constexpr const char* kZentorImageName = "Zentor2F_565.1.0.bin";
inline constexpr const char* kOstraImageName = "FM16_665.4.32.bin";

// The file name of the image for this printer: the Zentor image when its state bits mark a
// Zentor 2F (model 8), the other image for every other printer, the PPP variant included.
std::string FirmwareImageName(const Device& device);
