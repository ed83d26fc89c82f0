#include "installer/firmware/com_update.h"

#include "installer/firmware/firmware_check.h"
#include "installer/firmware/firmware_image_name.h"
#include "installer/firmware/flash_firmware.h"

FlashOutcome UpdateFirmwareOverCom(const OperationContext& context, Device& device) {
    const ShippedImage& image = FirmwareImageFor(device);
    TaskSink& sink = context.sink();
    context.Log("Обновление на COM" + device.portNumberText);
    sink.Step(StepCode::RollBack);
    sink.Step(StepCode::RollBackBegin);
    const auto flashedOn =
        FlashFirmware(context, image, "COM" + device.portNumberText, device.speedIndex);
    return CheckFlash(context, device, flashedOn, image);
}
