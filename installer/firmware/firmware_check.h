#pragma once

#include <optional>
#include <string>
#include <vector>

#include "installer/context/com_port.h"
#include "installer/context/operation_context.h"
#include "installer/device/device.h"
#include "installer/firmware/firmware_image_name.h"
#include "installer/firmware/flash_outcome.h"

// Where the printer may be once it has restarted from its loader into the new firmware.
struct PrinterPlaces {
    // The port the printer was found on before the flash.
    ComPort original;
    // The ports that opened before the flash besides the printer's (PortsOfOtherDevices): other
    // devices', where the printer is not looked for, so that another printer that happens to run
    // the image's version is never taken for it.
    std::vector<ComPort> others;
};

// The outcome of a flash that ended on flashedOn (none: no port took the image): NotFlashed, or
// whether the printer runs the image. A loader can take every block and FINISH without writing
// anything, so only the printer itself, back in its firmware, can tell; and a USB printer leaves
// the bus when it restarts and may come back later, under another number. So the printer is
// looked for (ProbePort, every speed of the speed table) on flashedOn, then on places.original,
// then on every other port of the serial-port map except the bridge's own and places.others, on
// each port only once it opens, round after round until firmwareReturnMs (setting, on the
// platform clock) has passed since the call. The first printer identified decides: Ok with its
// port when it reports the image's version ("Firmware check: <version> on <port>"), otherwise
// NotConfirmed with its port and a line with the expected and the found version. No printer:
// NotConfirmed on flashedOn and a line saying so. Afterwards the device describes the printer
// where it was found (empty when none was).
FlashOutcome CheckFlash(const OperationContext& context, Device& device,
                        std::optional<ComPort> flashedOn, const ShippedImage& image,
                        const PrinterPlaces& places);
