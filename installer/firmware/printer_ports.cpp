/*
 * Lists the serial ports that may lead to a printer and tests which of them open. PrinterPorts
 * reads the registry's serial-port map, skips entries without a COM name and the bridge's two
 * output ports, and tags each remaining port USB or COM. PortOpens opens a port at the default
 * speed and closes it at once. PortsOfOtherDevices combines the two to list the ports other than
 * one given that open now.
 */
#include "installer/firmware/printer_ports.h"

#include <algorithm>

#include "installer/device/bridge_settings.h"
#include "installer/device/serial_port.h"
#include "installer/device/serial_port_map.h"

std::optional<std::vector<PrinterPort>> PrinterPorts(const OperationContext& context,
                                                     const std::string& who) {
    auto map = readSerialPortMap(context.platform().registry());
    if (!map) {
        return std::nullopt;
    }
    // Read on every call; a setting that is no port name yields none, which never matches, because
    // map entries without a name are skipped first.
    const std::optional<ComPort> bridgePorts[] = {
        ComPort::fromName(readVirtualPortOut(context.platform())),
        ComPort::fromName(readCashVirtualPortOut(context.platform()))};
    std::vector<PrinterPort> list;
    for (const auto& entry : map.value()) {
        const auto port = entry.port ? ComPort::fromName(*entry.port) : std::nullopt;
        if (!port) {
            continue;
        }
        if (std::find(std::begin(bridgePorts), std::end(bridgePorts), port) !=
            std::end(bridgePorts)) {
            if (!who.empty()) {
                context.Log(who + ": " + port->name() + " is the bridge's own port, not probed");
            }
            continue;
        }
        // Any device name that contains "USBSER" counts as USB; every other entry is tagged COM.
        const bool usb = entry.device.find("USBSER") != std::string::npos;
        list.push_back({*port, usb ? "USB" : "COM"});
    }
    return list;
}

bool PortOpens(const OperationContext& context, ComPort port) {
    TSerialPort serial(context.platform().serialPorts(), context.platform().clock());
    // Nothing is sent; only whether the open succeeds is reported.
    const bool opened = serial.OpenPort(port.number(), TSerialPort::kDefaultBaudRate);
    serial.Close();
    return opened;
}

std::vector<ComPort> PortsOfOtherDevices(const OperationContext& context, ComPort except) {
    std::vector<ComPort> others;
    // The label prefixes the log line for each skipped bridge port.
    const auto ports = PrinterPorts(context, "Ports before the update");
    if (!ports) {
        return others;
    }
    for (const PrinterPort& other : *ports) {
        // Each candidate is opened in turn; a port that fails to open is left out of the list.
        if (other.port != except && PortOpens(context, other.port)) {
            others.push_back(other.port);
        }
    }
    return others;
}
