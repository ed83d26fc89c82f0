#include "installer/firmware/printer_ports.h"

#include <algorithm>

#include "installer/device/bridge_settings.h"
#include "installer/device/decimal_text.h"
#include "installer/device/serial_port.h"
#include "installer/device/serial_port_map.h"

namespace {

std::string upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

}  // namespace

std::optional<std::vector<PrinterPort>> PrinterPorts(const OperationContext& context,
                                                     const std::string& who) {
    auto map = readSerialPortMap(context.platform().registry());
    if (!map) {
        return std::nullopt;
    }
    const std::string bridgePorts[] = {upper(readVirtualPortOut(context.platform())),
                                       upper(readCashVirtualPortOut(context.platform()))};
    std::vector<PrinterPort> list;
    for (const auto& entry : map.value()) {
        if (!entry.port || !parsePortNumber(*entry.port)) {
            continue;
        }
        const std::string name = upper(*entry.port);
        if (std::find(std::begin(bridgePorts), std::end(bridgePorts), name) !=
            std::end(bridgePorts)) {
            if (!who.empty()) {
                context.Log(who + ": " + name + " is the bridge's own port, not probed");
            }
            continue;
        }
        const bool usb = entry.device.find("USBSER") != std::string::npos;
        list.push_back({name, usb ? "USB" : "COM"});
    }
    return list;
}

bool PortOpens(const OperationContext& context, const std::string& portName) {
    const auto number = parsePortNumber(portName);
    if (!number) {
        return false;
    }
    TSerialPort port(context.platform().serialPorts(), context.platform().clock());
    const bool opened = port.OpenPort(*number, TSerialPort::kDefaultBaudRate);
    port.Close();
    return opened;
}

std::vector<std::string> PortsOfOtherDevices(const OperationContext& context,
                                             const std::string& except) {
    std::vector<std::string> others;
    const auto ports = PrinterPorts(context, "Ports before the update");
    if (!ports) {
        return others;
    }
    for (const PrinterPort& port : *ports) {
        if (port.name != upper(except) && PortOpens(context, port.name)) {
            others.push_back(port.name);
        }
    }
    return others;
}
