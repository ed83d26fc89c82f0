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

bool ReportUpdateOutcome(TaskSink& sink, bool updated) {
    if (updated) {
        sink.SetStatus("Устройство успешно обновлено!");
        sink.SetResult(ResultCode::Success);
        sink.Step(StepCode::RollBackDone);
    } else {
        sink.Step(StepCode::ComUpdateFailed);
        sink.SetResult(ResultCode::FirmwareFailed);
        sink.SetStatus("Устройство не было обновлено!");
    }
    return updated;
}
