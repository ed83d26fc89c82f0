#pragma once

#include "installer/context/operation_context.h"
#include "installer/device/device.h"
#include "installer/firmware/flash_outcome.h"

// Updates the printer that the search for the update found (device: its port, speed and state
// bits) with the shipped image that fits it, from the work folder's "Setup\BIOS" (for a printer
// that runs the PPP firmware variant, whose family its model does not tell, the image whose
// device type its loader names), then makes sure the update took: the printer is looked for where
// it may come back (CheckFlash: the port that took the image, its own port, then a port that was
// not another device's before the flash, within firmwareReturnMs) and must report the image's
// version. Reports steps 31 and 32; the outcome is Ok, NotFlashed or NotConfirmed, with the port
// where the printer was found (or that took the image, when it was not found). A printer that does
// not confirm the image writes a log line with the expected and the found version. Afterwards the
// device describes the printer as found after the update, on the port where it was found.
FlashOutcome UpdateFirmwareOverCom(const OperationContext& context, Device& device);
