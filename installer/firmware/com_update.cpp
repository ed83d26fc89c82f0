/*
 * Updates a printer found on a COM port. It picks the printer's shipped image and flashes it
 * through the loader on that port or wherever the loader reappears. It then confirms the new
 * version with CheckFlash. The ports that other devices held before the flash are gathered first,
 * so neither the flash passes nor the check look there.
 */
#include "installer/firmware/com_update.h"

#include "installer/firmware/firmware_check.h"
#include "installer/firmware/firmware_image_name.h"
#include "installer/firmware/flash_firmware.h"
#include "installer/firmware/printer_ports.h"

FlashOutcome UpdateFirmwareOverCom(const OperationContext& context, Device& device) {
    const ShippedImage& image = FirmwareImageFor(device);
    TaskSink& sink = context.sink();
    context.Log("Обновление на COM" + device.portNumberText);
    sink.Step(StepCode::RollBack);
    sink.Step(StepCode::RollBackBegin);
    // The PPP firmware does not tell the printer's family: its loader's device type does.
    std::vector<ShippedImage> images = {image};
    // For a PPP printer the device's own image goes first and the other family's follows. For
    // example, a non-Zentor printer gets FM16_665.4.32.bin, then Zentor2F_565.1.0.bin.
    if (device.StateBits() & device_state::kPppFirmware) {
        for (const ShippedImage& other : {kZentorImage, kOstraImage}) {
            if (other.fileName() != image.fileName()) {
                images.push_back(other);
            }
        }
    }
    // The search found the printer on this port, so its number reads.
    const auto port = ComPort::fromNumberText(device.portNumberText);
    if (!port) {
        return {FlashEnd::NotFlashed};
    }
    const PrinterPlaces places{*port, PortsOfOtherDevices(context, *port)};
    const FlashResult flashed =
        FlashFirmwareByDeviceType(context, images, *port, device.speedIndex, places.others);
    if (!flashed.ok()) {
        return {FlashEnd::NotFlashed, static_cast<uint32_t>(flashed.failure)};
    }
    // flashed.image indexes images, so the check expects the version of the image the loader took.
    return CheckFlash(context, device, flashed.port, images[flashed.image], places);
}
