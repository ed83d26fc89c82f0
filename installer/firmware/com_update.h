#pragma once

#include "installer/context/operation_context.h"
#include "installer/device/device.h"

// Updates the printer that the search for the update found (device: its port, speed and state
// bits) with the shipped image that fits it, from the work folder's "Setup\BIOS" (for a printer
// that runs the PPP firmware variant, whose family its model does not tell, the image whose
// device type its loader names), then makes sure the update took: the printer is identified
// again on the port that took the image, at every speed of the speed table, and must report the
// image's version. Reports steps 31 and 32, then 33 with result 0 and "Устройство успешно
// обновлено!", or 47 with result 2 and "Устройство не было обновлено!"; a printer that does not
// confirm the image writes a log line with the expected and the found version. Afterwards the
// device describes the printer as found after the update.
bool UpdateFirmwareOverCom(const OperationContext& context, Device& device);
