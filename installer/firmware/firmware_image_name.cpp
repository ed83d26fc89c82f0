/*
 * Formats the shipped images' version texts and file names, and picks an image from the device's
 * state bits.
 */
#include "installer/firmware/firmware_image_name.h"

std::string ShippedImage::versionText() const {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(build);
}

std::string ShippedImage::fileName() const {
    return prefix + versionText() + ".bin";
}

const ShippedImage& FirmwareImageFor(const Device& device) {
    // Only the Zentor model bit decides; every other printer gets the FM16 image.
    return (device.StateBits() & device_state::kZentorModel) ? kZentorImage : kOstraImage;
}

std::string FirmwareImageName(const Device& device) {
    return FirmwareImageFor(device).fileName();
}
