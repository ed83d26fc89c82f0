#include "installer/firmware/firmware_check.h"

#include <algorithm>

#include "installer/device/port_probe.h"
#include "installer/firmware/printer_ports.h"

namespace {

// How often the ports are looked at again while the printer is away.
constexpr uint32_t kReturnPollMs = 500;

// The ports to look on, in order: the flashed one, the original one (both with the printer's
// connection type), then the map's others that were no other device's before the flash.
std::vector<PrinterPort> portsToLook(const OperationContext& context, const std::string& type,
                                     ComPort flashedOn, const PrinterPlaces& places,
                                     bool logBridge) {
    std::vector<PrinterPort> order = {{flashedOn, type}};
    if (places.original != flashedOn) {
        order.push_back({places.original, type});
    }
    const auto map = PrinterPorts(context, logBridge ? "Firmware check" : "");
    for (const PrinterPort& port : map.value_or(std::vector<PrinterPort>{})) {
        const bool listed = std::any_of(order.begin(), order.end(),
                                        [&](const PrinterPort& p) { return p.port == port.port; });
        const bool another =
            std::find(places.others.begin(), places.others.end(), port.port) != places.others.end();
        if (!listed && !another) {
            order.push_back(port);
        }
    }
    return order;
}

}  // namespace

FlashOutcome CheckFlash(const OperationContext& context, Device& device,
                        std::optional<ComPort> flashedOn, const ShippedImage& image,
                        const PrinterPlaces& places) {
    if (!flashedOn) {
        return {FlashEnd::NotFlashed};
    }
    platform::Clock& clock = context.platform().clock();
    const uint64_t deadline = clock.monotonicMs() + context.settings().firmwareReturnMs;
    const std::string expected = image.versionText();
    // Every probe sets the device's connection type: the printer's is taken before the first.
    const std::string type = device.connectionType.empty() ? "COM" : device.connectionType;
    for (bool first = true;; first = false) {
        for (const PrinterPort& port : portsToLook(context, type, *flashedOn, places, first)) {
            const std::string name = port.port.name();
            if (!PortOpens(context, port.port) || !ProbePort(device, name, port.type)) {
                continue;
            }
            const std::string found = device.VersionText();
            if (device.versionMajor != image.major || device.versionMinor != image.minor ||
                device.versionBuild != image.build) {
                context.Log("Firmware check: expected " + expected + ", found " + found + " on " +
                            name);
                return {FlashEnd::NotConfirmed, 0, port.port};
            }
            context.Log("Firmware check: " + found + " on " + name);
            return {FlashEnd::Ok, 0, port.port};
        }
        if (clock.monotonicMs() >= deadline) {
            break;
        }
        clock.sleepMs(kReturnPollMs);
    }
    device.Reset();
    context.Log("Firmware check: expected " + expected + ", printer not identified on " +
                flashedOn->name());
    return {FlashEnd::NotConfirmed, 0, *flashedOn};
}
