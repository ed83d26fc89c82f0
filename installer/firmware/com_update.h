#pragma once

#include <string>

#include "installer/device/device.h"
#include "installer/firmware/firmware_task.h"

// Result code of a failed firmware update.
inline constexpr uint32_t kResultFirmwareFailed = 2;

// Updates the printer that the search for the update found (device: its port, speed and state
// bits) with the shipped image that fits it, from workFolder's "Setup\BIOS". Reports steps 31 and
// 32, then 33 with result 0 and "Устройство успешно обновлено!", or 47 with result 2 and
// "Устройство не было обновлено!". The detail of a failure is in the log.
bool UpdateFirmwareOverCom(const FirmwareTask& task, const Device& device,
                           const std::string& workFolder);
