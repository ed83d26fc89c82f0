#include "installer/firmware/flash_firmware.h"

#include <algorithm>

#include "installer/device/decimal_text.h"
#include "installer/device/serial_port.h"
#include "installer/firmware/firmware_file.h"
#include "installer/firmware/loader_protocol.h"
#include "installer/firmware/printer_ports.h"

namespace {

constexpr int kPasses = 3;
// The failure numbers up to this one say that no loader answered.
constexpr int kNoLoaderReached = 5;

}  // namespace

std::optional<std::string> FlashFirmware(const OperationContext& context, const ShippedImage& image,
                                         const std::string& portName, uint32_t speedIndex) {
    const auto flashed = FlashFirmwareByDeviceType(context, {image}, portName, speedIndex);
    if (!flashed) {
        return std::nullopt;
    }
    return flashed->portName;
}

std::optional<FlashedImage> FlashFirmwareByDeviceType(const OperationContext& context,
                                                      const std::vector<ShippedImage>& images,
                                                      const std::string& portName,
                                                      uint32_t speedIndex) {
    int failure = 0;
    return FlashFirmwareByDeviceType(context, images, portName, speedIndex, failure);
}

std::optional<FlashedImage> FlashFirmwareByDeviceType(
    const OperationContext& context, const std::vector<ShippedImage>& images,
    const std::string& portName, uint32_t speedIndex, int& failure,
    const std::vector<std::string>& otherDevices) {
    std::vector<CheckedImage> checked;
    for (const ShippedImage& image : images) {
        checked.push_back(ReadShippedImage(context, image));
    }
    failure = 0;
    auto attempt = [&](const std::string& name, LoaderEntry entry) -> std::optional<FlashedImage> {
        int failed = 0;
        if (const auto chosen = FlashOnPort(context, checked, name, speedIndex, entry, failed)) {
            return FlashedImage{name, images[*chosen]};
        }
        // A later attempt tells more only when it reached a loader.
        if (entry == LoaderEntry::FromFirmware || failed > kNoLoaderReached) {
            failure = failed;
        }
        return std::nullopt;
    };
    // Only the printer's own port is told to restart: on any other port firmware that answers
    // belongs to another device.
    if (auto flashed = attempt(portName, LoaderEntry::FromFirmware)) {
        return flashed;
    }
    // The passes look for the loader, which may have come back under another number, and follow
    // each other at once; the port tried above is among the others. The map is read again for
    // every pass: the printer's port may only now have come back.
    for (int pass = 0; pass < kPasses; ++pass) {
        const auto ports = PrinterPorts(context, "Flash");
        if (!ports) {
            return std::nullopt;
        }
        for (const PrinterPort& port : *ports) {
            if (std::find(otherDevices.begin(), otherDevices.end(), port.name) !=
                otherDevices.end()) {
                continue;
            }
            if (auto flashed = attempt(port.name, LoaderEntry::Search)) {
                return flashed;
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
    return FlashOnPort(context, std::vector<CheckedImage>{image}, portName, speedIndex, entry)
        .has_value();
}

std::optional<size_t> FlashOnPort(const OperationContext& context,
                                  const std::vector<CheckedImage>& images,
                                  const std::string& portName, uint32_t speedIndex,
                                  LoaderEntry entry) {
    int failure = 0;
    return FlashOnPort(context, images, portName, speedIndex, entry, failure);
}

std::optional<size_t> FlashOnPort(const OperationContext& context,
                                  const std::vector<CheckedImage>& images,
                                  const std::string& portName, uint32_t speedIndex,
                                  LoaderEntry entry, int& failure) {
    failure = 0;
    if (images.empty()) {
        return std::nullopt;
    }
    const uint32_t speed = LoaderLineSpeed(speedIndex);
    TaskSink& sink = context.sink();
    sink.SetStatus("Загрузка " + images.front().path + " по " + portName + " " +
                   std::to_string(speed));
    // Only images with their checked bytes are offered; ReadShippedImage logged why the others
    // have none.
    std::vector<std::unique_ptr<FirmwareFile>> files;
    std::vector<LoaderImage> loaderImages;
    std::vector<size_t> offered;
    for (size_t i = 0; i < images.size(); ++i) {
        if (images[i].bytes) {
            files.push_back(OpenFirmwareBytes(*images[i].bytes));
            loaderImages.push_back(LoaderImage{images[i].path, *files.back()});
            offered.push_back(i);
        }
    }
    if (offered.empty()) {
        sink.SetStatus("Ошибка при открытии файла: " + images.front().path);
        return std::nullopt;
    }
    const auto number = parsePortNumber(portName);
    if (!number) {
        return std::nullopt;
    }
    TSerialPort port(context.platform().serialPorts(), context.platform().clock());
    std::optional<size_t> flashed;
    if (port.OpenPort(*number, speed)) {
        size_t chosen = 0;
        if (RunLoaderProtocol(context, loaderImages, port, speedIndex, entry, chosen, failure)) {
            flashed = offered[chosen];
        }
    }
    port.Close();
    return flashed;
}
