#pragma once

#include <optional>
#include <string>

#include "installer/context/operation_context.h"
#include "installer/device/device.h"
#include "installer/device/waiting_loader.h"
#include "installer/firmware/firmware_image_name.h"
#include "installer/firmware/flash_outcome.h"

// The printer found waiting in its loader after an update that was cut off: the choice of the
// image and the restore.

// The shipped image for a loader of this device type: the first of the images the installer
// carries in the work folder's "Setup\BIOS" whose trailer ends in that type (the check the loader
// protocol makes before it writes). An image that cannot be read, is not the program's own
// (ReadShippedImage) or is shorter than its trailer matches nothing. None when no image matches.
[[nodiscard]] std::optional<ShippedImage> ImageForLoader(const OperationContext& context,
                                                         uint8_t deviceType);

// Writes image (read and checked once, ReadShippedImage) into the printer through the loader
// waiting on loader.port (SYNC only, never RESTART, at the speed it answered at; the transfer
// at the speed table's first speed, as an update of a printer found as usual, when the loader
// takes SET SPEED, and otherwise at the speed it answered at), then looks for the printer as after
// any update (CheckFlash): it must report the image's
// version. One attempt on that port: a loader
// that waits has not restarted, so its port keeps its name. Logs the port, the device type and the
// image; reports steps 31 and 32; the outcome is Ok, NotFlashed (with the number of the loader's
// failure) or NotConfirmed, with the port the printer was found on afterwards (the loader's when it
// was not found). Afterwards the device
// describes the printer as the check found it (found, model, version, port and speed on success).
FlashOutcome RestoreFromLoader(const OperationContext& context, Device& device,
                               const WaitingLoader& loader, const ShippedImage& image);
