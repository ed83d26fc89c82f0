#include "installer/firmware/flash_firmware.h"

#include "installer/device/decimal_text.h"
#include "installer/device/serial_port.h"
#include "installer/device/serial_port_map.h"
#include "installer/firmware/firmware_file.h"
#include "installer/firmware/loader_protocol.h"

namespace {

constexpr int kPasses = 3;
// A port name is read as at most this many bytes of the value's data.
constexpr size_t kPortNameBytes = 100;

}  // namespace

std::optional<std::string> FlashFirmware(const OperationContext& context, const ShippedImage& image,
                                         const std::string& portName, uint32_t speedIndex) {
    const CheckedImage checked = ReadShippedImage(context, image);
    if (FlashOnPort(context, checked, portName, speedIndex)) {
        return portName;
    }
    // The passes follow each other at once; the port tried above is among the others. The map is
    // read again for every pass: the printer's port may only now have come back.
    for (int pass = 0; pass < kPasses; ++pass) {
        auto map = readSerialPortMap(context.platform().registry());
        if (!map) {
            return std::nullopt;
        }
        for (const auto& entry : map.value()) {
            const std::string name = entry.port.value_or("").substr(0, kPortNameBytes);
            if (FlashOnPort(context, checked, name, speedIndex)) {
                return name;
            }
        }
    }
    return std::nullopt;
}

bool FlashOnPort(const OperationContext& context, const CheckedImage& image,
                 const std::string& portName, uint32_t speedIndex) {
    return FlashOnPort(context, image, portName, speedIndex, LoaderEntry::FromFirmware);
}

bool FlashOnPort(const OperationContext& context, const CheckedImage& image,
                 const std::string& portName, uint32_t speedIndex, LoaderEntry entry) {
    const uint32_t speed = LoaderLineSpeed(speedIndex);
    TaskSink& sink = context.sink();
    sink.SetStatus("Загрузка " + image.path + " по " + portName + " " + std::to_string(speed));
    if (!image.bytes) {
        sink.SetStatus("Ошибка при открытии файла: " + image.path);
        return false;
    }
    auto file = OpenFirmwareBytes(*image.bytes);
    const auto number = parsePortNumber(portName);
    if (!number) {
        return false;
    }
    TSerialPort port(context.platform().serialPorts(), context.platform().clock());
    bool flashed = false;
    if (port.OpenPort(*number, speed)) {
        flashed = RunLoaderProtocol(context, *file, port, speedIndex, entry);
    }
    port.Close();
    return flashed;
}
