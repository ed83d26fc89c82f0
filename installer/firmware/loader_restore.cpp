#include "installer/firmware/loader_restore.h"

#include "installer/firmware/firmware_check.h"
#include "installer/firmware/flash_firmware.h"
#include "installer/firmware/loader_messages.h"
#include "installer/firmware/loader_probe.h"
#include "installer/firmware/printer_ports.h"
#include "installer/firmware/shipped_image.h"

std::optional<ShippedImage> ImageForLoader(const OperationContext& context, uint8_t deviceType) {
    for (const ShippedImage& image : {kZentorImage, kOstraImage}) {
        const auto content = ReadShippedImage(context, image).bytes;
        if (content && content->size() >= loader_bytes::kTrailer &&
            static_cast<uint8_t>(content->back()) == deviceType) {
            return image;
        }
    }
    return std::nullopt;
}

FlashOutcome RestoreFromLoader(const OperationContext& context, Device& device,
                               const WaitingLoader& loader, const ShippedImage& image) {
    TaskSink& sink = context.sink();
    context.Log("Loader restore: " + loader.portName + ", device type " +
                deviceTypeText(loader.deviceType) + ", image " + image.fileName());
    sink.Step(StepCode::RollBack);
    sink.Step(StepCode::RollBackBegin);
    device.connectionType = loader.connectionType;
    const PrinterPlaces places{loader.portName, PortsOfOtherDevices(context, loader.portName)};
    const bool flashed = FlashOnPort(context, ReadShippedImage(context, image), loader.portName,
                                     loader.speedIndex, LoaderEntry::Waiting);
    return CheckFlash(context, device,
                      flashed ? std::optional<std::string>(loader.portName) : std::nullopt, image,
                      places);
}
