#pragma once

#include <string>

#include "installer/context/operation_context.h"
#include "installer/device/device.h"
#include "installer/firmware/firmware_image_name.h"

// Whether the printer runs the image after a flash: identifies it again on portName (ProbePort,
// every speed of the speed table, with the device's connection type or "COM") and compares its
// version with the image's. A loader can take every block and FINISH without writing anything, so
// only the printer itself, back in its firmware, can tell. Writes "Firmware check: <version> on
// <port>" when it matches, otherwise a line with the expected and the found version. Afterwards
// the device describes what the probe found.
bool PrinterRunsImage(const OperationContext& context, Device& device, const std::string& portName,
                      const ShippedImage& image);

// Ends an update in the window and at the hub: "Устройство успешно обновлено!", result Success and
// step RollBackDone when updated, otherwise "Устройство не было обновлено!", result FirmwareFailed
// and step ComUpdateFailed. Returns updated.
bool ReportUpdateOutcome(TaskSink& sink, bool updated);
