#include "installer/firmware/flash_firmware.h"

#include <algorithm>

#include "installer/device/serial_port.h"
#include "installer/firmware/firmware_file.h"
#include "installer/firmware/loader_protocol.h"
#include "installer/firmware/printer_ports.h"

namespace {

constexpr int kPasses = 3;
// The failure numbers up to this one say that no loader answered.
constexpr int kNoLoaderReached = 5;

}  // namespace

FlashResult FlashFirmware(const OperationContext& context, const ShippedImage& image, ComPort port,
                          uint32_t speedIndex) {
    return FlashFirmwareByDeviceType(context, {image}, port, speedIndex);
}

FlashResult FlashFirmwareByDeviceType(const OperationContext& context,
                                      const std::vector<ShippedImage>& images, ComPort port,
                                      uint32_t speedIndex,
                                      const std::vector<ComPort>& otherDevices) {
    std::vector<CheckedImage> checked;
    for (const ShippedImage& image : images) {
        checked.push_back(ReadShippedImage(context, image));
    }
    // The last attempt, with the failure that tells most so far: that of the printer's own port,
    // replaced by a later attempt's only when that one reached a loader.
    FlashResult last;
    auto attempt = [&](ComPort on, LoaderEntry entry) {
        FlashResult result = FlashOnPort(context, checked, on, speedIndex, entry);
        if (!result.ok() && entry != LoaderEntry::FromFirmware &&
            result.failure <= kNoLoaderReached) {
            result.failure = last.failure;
        }
        return result;
    };
    // Only the printer's own port is told to restart: on any other port firmware that answers
    // belongs to another device.
    last = attempt(port, LoaderEntry::FromFirmware);
    if (last.ok()) {
        return last;
    }
    // The passes look for the loader, which may have come back under another number, and follow
    // each other at once; the port tried above is among the others. The map is read again for
    // every pass: the printer's port may only now have come back.
    for (int pass = 0; pass < kPasses; ++pass) {
        const auto ports = PrinterPorts(context, "Flash");
        if (!ports) {
            return last;
        }
        for (const PrinterPort& other : *ports) {
            if (std::find(otherDevices.begin(), otherDevices.end(), other.port) !=
                otherDevices.end()) {
                continue;
            }
            last = attempt(other.port, LoaderEntry::Search);
            if (last.ok()) {
                return last;
            }
        }
    }
    return last;
}

FlashResult FlashOnPort(const OperationContext& context, const CheckedImage& image, ComPort port,
                        uint32_t speedIndex) {
    return FlashOnPort(context, std::vector<CheckedImage>{image}, port, speedIndex,
                       LoaderEntry::FromFirmware);
}

FlashResult FlashOnPort(const OperationContext& context, const std::vector<CheckedImage>& images,
                        ComPort port, uint32_t speedIndex, LoaderEntry entry) {
    if (images.empty()) {
        return {};
    }
    const uint32_t speed = LoaderLineSpeed(speedIndex);
    TaskSink& sink = context.sink();
    sink.SetStatus("Загрузка " + images.front().path + " по " + port.name() + " " +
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
        return {};
    }
    TSerialPort serial(context.platform().serialPorts(), context.platform().clock());
    FlashResult result;
    if (serial.OpenPort(port.number(), speed)) {
        const LoaderRun run = RunLoaderProtocol(context, loaderImages, serial, speedIndex, entry);
        if (run.ok()) {
            result.port = port;
            result.image = offered[run.chosen];
        } else {
            result.failure = run.failure;
        }
    }
    serial.Close();
    return result;
}
