#include "installer/firmware/firmware_image_name.h"

std::string FirmwareImageName(const Device& device) {
    return (device.StateBits() & device_state::kZentorModel) ? kZentorImageName : kOstraImageName;
}
