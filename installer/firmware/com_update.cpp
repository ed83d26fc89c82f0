#include "installer/firmware/com_update.h"

#include "installer/firmware/firmware_image_name.h"
#include "installer/firmware/flash_firmware.h"

namespace {

// A loader can take every block and FINISH without writing anything (it went silent after BEGIN,
// or never answered FINISH): only the printer itself, back in its firmware, can tell that the
// image took.
bool PrinterRunsImage(const OperationContext& context, Device& device, const std::string& portName,
                      const ShippedImage& image) {
    const std::string expected = image.versionText();
    const std::string type = device.connectionType.empty() ? "COM" : device.connectionType;
    if (!device.ProbePort(portName, type)) {
        context.Log("Firmware check: expected " + expected + ", printer not identified on " +
                    portName);
        return false;
    }
    const std::string found = device.VersionText();
    if (device.versionMajor != image.major || device.versionMinor != image.minor ||
        device.versionBuild != image.build) {
        context.Log("Firmware check: expected " + expected + ", found " + found + " on " +
                    portName);
        return false;
    }
    context.Log("Firmware check: " + found + " on " + portName);
    return true;
}

}  // namespace

bool UpdateFirmwareOverCom(const OperationContext& context, Device& device) {
    const ShippedImage& image = FirmwareImageFor(device);
    TaskSink& sink = context.sink();
    context.Log("Обновление на COM" + device.portNumberText);
    sink.Step(StepCode::RollBack);
    sink.Step(StepCode::RollBackBegin);
    const std::string imagePath = platform::joinPath(
        platform::joinPath(platform::joinPath(context.workspace().workFolder, "Setup"), "BIOS"),
        image.fileName());
    const auto flashedOn =
        FlashFirmware(context, imagePath, "COM" + device.portNumberText, device.speedIndex);
    if (flashedOn && PrinterRunsImage(context, device, *flashedOn, image)) {
        sink.SetStatus("Устройство успешно обновлено!");
        sink.SetResult(ResultCode::Success);
        sink.Step(StepCode::RollBackDone);
        return true;
    }
    sink.Step(StepCode::ComUpdateFailed);
    sink.SetResult(ResultCode::FirmwareFailed);
    sink.SetStatus("Устройство не было обновлено!");
    return false;
}
