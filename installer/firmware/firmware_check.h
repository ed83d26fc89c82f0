#pragma once

#include <optional>
#include <string>

#include "installer/context/operation_context.h"
#include "installer/device/device.h"
#include "installer/firmware/firmware_image_name.h"
#include "installer/firmware/flash_outcome.h"

// Whether the printer runs the image after a flash: identifies it again on portName (ProbePort,
// every speed of the speed table, with the device's connection type or "COM") and compares its
// version with the image's. A loader can take every block and FINISH without writing anything, so
// only the printer itself, back in its firmware, can tell. Writes "Firmware check: <version> on
// <port>" when it matches, otherwise a line with the expected and the found version. Afterwards
// the device describes what the probe found.
bool PrinterRunsImage(const OperationContext& context, Device& device, const std::string& portName,
                      const ShippedImage& image);

// The outcome of a flash that ended on flashedOn (none: no port took the image): NotFlashed, or
// whether the printer runs the image there (PrinterRunsImage).
FlashOutcome CheckFlash(const OperationContext& context, Device& device,
                        const std::optional<std::string>& flashedOn, const ShippedImage& image);
