#include "installer/firmware/firmware_check.h"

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

FlashOutcome CheckFlash(const OperationContext& context, Device& device,
                        const std::optional<std::string>& flashedOn, const ShippedImage& image) {
    if (!flashedOn) {
        return {FlashEnd::NotFlashed};
    }
    const auto port = ComPort::fromName(*flashedOn);
    if (!PrinterRunsImage(context, device, *flashedOn, image)) {
        return {FlashEnd::NotConfirmed, 0, port};
    }
    return {FlashEnd::Ok, 0, port};
}
