#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "installer/context/com_port.h"
#include "installer/context/operation_context.h"
#include "installer/firmware/firmware_image_name.h"
#include "installer/firmware/loader_protocol.h"
#include "installer/firmware/shipped_image.h"

// How a flash through the loader ended: the port that took the image and which image it was, or
// the number of the loader's failure.
struct [[nodiscard]] FlashResult {
    // The port that took the image; none when no port took it.
    std::optional<ComPort> port;
    // The index of the image written among those given.
    size_t image = 0;
    // When no port took the image, the number of the loader's failure (LoaderErrorText); 0 when
    // the image was written or no attempt wrote an error line.
    int failure = 0;

    bool ok() const { return port.has_value(); }
};

// Writes the shipped image into the printer through its loader: the work folder's copy, read and
// compared with the program's own once (ReadShippedImage), and those bytes on every attempt.
// First on port, the only port told to restart into the loader; when that fails, on
// every port of the serial-port map in its order but the installed bridge's own (PrinterPorts), in
// up to three passes, because a USB printer may come back under another number after its restart:
// there the loader is only looked for (LoaderEntry::Search), so a device whose firmware answers on
// another port is never restarted or flashed. Ends on the port that took the image; on none when
// no attempt succeeded or the map cannot be opened, with the failure that tells most (see
// FlashFirmwareByDeviceType).
FlashResult FlashFirmware(const OperationContext& context, const ShippedImage& image, ComPort port,
                          uint32_t speedIndex);

// The same for a printer whose family its firmware does not tell (the PPP variant): on every
// attempt the image written is the one of images whose device type the loader names (see
// RunLoaderProtocol with several images); the status names the first. The failure that tells most
// is that of the attempt on port, or of a later one that reached a loader (a number above 5).
// The passes leave out the ports of otherDevices (PortsOfOtherDevices, taken before the flash): a
// loader there is another device's, which the printer cannot have become.
FlashResult FlashFirmwareByDeviceType(const OperationContext& context,
                                      const std::vector<ShippedImage>& images, ComPort port,
                                      uint32_t speedIndex,
                                      const std::vector<ComPort>& otherDevices = {});

// One attempt on one port: shows which image goes where (by its path), takes the image's checked
// bytes (an image without them, missing or changed, shows "Ошибка при открытии файла: " and the
// path), opens the port at the speed of speedIndex, runs the loader protocol and closes it. Ends
// on port when the image was written; otherwise with the number of the error line the protocol
// wrote (0 when it never ran).
FlashResult FlashOnPort(const OperationContext& context, const CheckedImage& image, ComPort port,
                        uint32_t speedIndex);
// The same, reaching the loader as entry says (LoaderEntry::Waiting: SYNC only, never RESTART),
// with the image the loader's device type names among those of images that have their checked
// bytes; the status names the first, and with none of them the attempt fails as above.
FlashResult FlashOnPort(const OperationContext& context, const std::vector<CheckedImage>& images,
                        ComPort port, uint32_t speedIndex, LoaderEntry entry);
