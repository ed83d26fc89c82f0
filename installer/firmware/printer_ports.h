#pragma once

#include <optional>
#include <string>
#include <vector>

#include "installer/context/com_port.h"
#include "installer/context/operation_context.h"

// A port of the serial-port map that may lead to a printer.
struct PrinterPort {
    ComPort port;
    std::string type;  // "USB" for a USB serial device ("USBSER" in the map), otherwise "COM"
};

// The ports of the serial-port map named "COM<n>" (ComPort::fromName), in the map's order, except
// the installed bridge's own ports ("virtual_port_out=" and "cash_virtual_port_out=" of its
// settings), which lead to the bridge and never to a printer: each of those is logged as "<who>:
// COMn is the bridge's own port, not probed" (unless who is empty), and none of them is opened.
// None when the map cannot be read.
[[nodiscard]] std::optional<std::vector<PrinterPort>> PrinterPorts(const OperationContext& context,
                                                                   const std::string& who);

// Whether the port opens now. Nothing is sent; the port is closed again at once.
[[nodiscard]] bool PortOpens(const OperationContext& context, ComPort port);

// The ports of PrinterPorts, other than except, that open now: before a flash, the ports of other
// devices, where the printer being flashed cannot come back. Empty when the map cannot be read.
[[nodiscard]] std::vector<ComPort> PortsOfOtherDevices(const OperationContext& context,
                                                       ComPort except);
