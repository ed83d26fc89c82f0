#include "installer/firmware/flash_firmware.h"

#include "installer/device/decimal_text.h"
#include "installer/device/serial_port.h"
#include "installer/firmware/firmware_file.h"
#include "installer/firmware/loader_protocol.h"

namespace {

constexpr int kPasses = 3;
// A port name is read as at most this many bytes of the value's data.
constexpr size_t kPortNameBytes = 100;

}  // namespace

bool FlashFirmware(const FirmwareTask& task, const std::string& imagePath,
                   const std::string& portName, uint32_t speedIndex) {
    if (FlashOnPort(task, imagePath, portName, speedIndex)) {
        return true;
    }
    // The passes follow each other at once; the port tried above is among the others.
    for (int pass = 0; pass < kPasses; ++pass) {
        auto key = task.platform.registry().openKey(platform::RegRoot::LocalMachine, kSerialCommKey,
                                                    platform::RegAccess::Read, false);
        if (!key) {
            return false;
        }
        auto values = key.value()->values();
        if (!values) {
            continue;
        }
        for (const auto& value : values.value()) {
            const std::string name = value.text().substr(0, kPortNameBytes);
            if (FlashOnPort(task, imagePath, name, speedIndex)) {
                return true;
            }
        }
    }
    return false;
}

bool FlashOnPort(const FirmwareTask& task, const std::string& imagePath,
                 const std::string& portName, uint32_t speedIndex) {
    const uint32_t speed = LoaderLineSpeed(speedIndex);
    task.sink.SetStatus("Загрузка " + imagePath + " по " + portName + " " + std::to_string(speed));
    auto image = OpenFirmwareFile(task.platform.files(), imagePath);
    if (!image) {
        task.sink.SetStatus("Ошибка при открытии файла: " + imagePath);
        return false;
    }
    const auto number = parsePortNumber(portName);
    if (!number) {
        return false;
    }
    TSerialPort port(task.platform.serialPorts(), task.platform.clock());
    bool flashed = false;
    if (port.OpenPort(*number, speed)) {
        flashed = RunLoaderProtocol(task, *image, port, speedIndex);
    }
    port.Close();
    return flashed;
}
