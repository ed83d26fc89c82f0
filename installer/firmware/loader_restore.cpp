/*
 * Restores a printer found waiting in its loader. ImageForLoader picks the first shipped image
 * whose last byte equals the loader's device type. RestoreFromLoader then writes that image
 * through the loader and hands the result to CheckFlash. The image bytes are read once by
 * ReadShippedImage and passed down to WriteThroughLoader. The ports of other devices are collected
 * before the write and passed to CheckFlash with the loader's port.
 */
#include "installer/firmware/loader_restore.h"

#include "installer/device/device_tables.h"
#include "installer/device/serial_port.h"
#include "installer/firmware/firmware_check.h"
#include "installer/firmware/firmware_file.h"
#include "installer/firmware/flash_firmware.h"
#include "installer/firmware/loader_messages.h"
#include "installer/firmware/loader_probe.h"
#include "installer/firmware/loader_protocol.h"
#include "installer/firmware/printer_ports.h"
#include "installer/firmware/shipped_image.h"

namespace {

// The speed a restore writes at: the speed table's first, at which the update of a printer found
// as usual writes too.
constexpr uint32_t kRestoreSpeedIndex = 0;

// One attempt on the loader's port: opened at the speed the loader listens at, then switched to
// the restore's speed when the loader takes it.
FlashResult WriteThroughLoader(const OperationContext& context, const CheckedImage& image,
                               const WaitingLoader& loader) {
    // The status names the path and port before the bytes are checked, so a refused file still
    // shows which image and port were meant.
    TaskSink& sink = context.sink();
    sink.SetStatus("Загрузка " + image.path + " по " + loader.port.name() + " " +
                   std::to_string(LoaderLineSpeed(kRestoreSpeedIndex)));
    // No bytes means the work-folder copy was unreadable or not the program's own; the port is
    // never opened and a default FlashResult is returned.
    if (!image.bytes) {
        sink.SetStatus("Ошибка при открытии файла: " + image.path);
        return {};
    }
    const auto file = OpenFirmwareBytes(*image.bytes);
    TSerialPort port(context.platform().serialPorts(), context.platform().clock());
    FlashResult result;
    // The port opens at the speed the loader answered at, while the protocol gets
    // kRestoreSpeedIndex as the speed to switch to; if the open fails, result stays default.
    if (port.OpenPort(loader.port.number(), LoaderLineSpeed(loader.speedIndex))) {
        const LoaderRun run =
            RunLoaderProtocol(context, *file, port, kRestoreSpeedIndex, LoaderEntry::Waiting);
        // On success the result carries the loader's port, where CheckFlash starts looking; on
        // failure only the protocol's failure code is kept.
        if (run.ok()) {
            result.port = loader.port;
        } else {
            result.failure = run.failure;
        }
    }
    // Reached whether or not OpenPort succeeded.
    port.Close();
    return result;
}

}  // namespace

std::optional<ShippedImage> ImageForLoader(const OperationContext& context, uint8_t deviceType) {
    // Zentor is tried before Ostra and the first match wins; each read goes through
    // ReadShippedImage, so each refused file adds a log line.
    for (const ShippedImage& image : {kZentorImage, kOstraImage}) {
        const auto content = ReadShippedImage(context, image).bytes;
        // The size check keeps back() off an empty or too-short file; for device type 5, only an
        // image whose final byte is 5 matches.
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
    context.Log("Loader restore: " + loader.port.name() + ", device type " +
                deviceTypeText(loader.deviceType) + ", image " + image.fileName());
    sink.Step(StepCode::RollBack);
    sink.Step(StepCode::RollBackBegin);
    // Set before the write so the device already carries the loader's connection type when
    // CheckFlash runs.
    device.connectionType = loader.connectionType;
    // Gathered before writing: the ports that open now, other than the loader's, belong to other
    // devices.
    const PrinterPlaces places{loader.port, PortsOfOtherDevices(context, loader.port)};
    const FlashResult written =
        WriteThroughLoader(context, ReadShippedImage(context, image), loader);
    if (!written.ok()) {
        // The loader's failure is carried as a number in the outcome's code.
        return {FlashEnd::NotFlashed, static_cast<uint32_t>(written.failure)};
    }
    return CheckFlash(context, device, written.port, image, places);
}
