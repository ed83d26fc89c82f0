#include "installer/services/printer_search.h"

#include "installer/device/bridge_settings.h"
#include "installer/services/port_relay_manager.h"

namespace {

SearchOutcome outcomeOf(const Device& device, bool bridgeStopped) {
    SearchOutcome outcome;
    outcome.end = device.found ? SearchEnd::Ok : SearchEnd::NotFound;
    if (device.found) {
        outcome.port = ComPort::fromNumberText(device.portNumberText);
    } else {
        // A printer on another port wins; without one, a port held by another program is the
        // likeliest place of the printer, and the technician can free it.
        for (const PortNotOpened& failure : device.portsNotOpened) {
            if (failure.kind() == PortOpenError::Held) {
                outcome.end = SearchEnd::PortHeld;
                outcome.code = failure.code;
                outcome.port = failure.port;
                break;
            }
        }
    }
    outcome.bridgeStopped = bridgeStopped;
    return outcome;
}

}  // namespace

SearchOutcome searchPrinter(const OperationContext& context, Device& device) {
    const auto& platform = context.platform();
    device.SetStatus("Поиск устройства");
    device.AddProgress(0);
    PortRelayManager bridge(context);
    device.Reset();
    device.portsNotOpened.clear();
    device.viaBridge = false;
    if (bridge.installed) {
        device.SetStatus("Поиск устройства с portRelay");
        device.AddProgress(10);
        device.AddProgress(10);
        const std::string virtualPort = readVirtualPortOut(platform);
        const std::string type = readConnectionType(platform);
        const std::string physicalPort = readPhysicalPort(platform);
        device.SetStatus("Поиск устройства на порту " + virtualPort);
        device.AddProgress(20);
        if (!virtualPort.empty() && !type.empty()) {
            device.ProbePort(virtualPort, type);
        }
        if (device.found) {
            device.viaBridge = true;
        } else if (!physicalPort.empty() && !type.empty()) {
            device.ProbePort(physicalPort, type);
            device.viaBridge = true;
        }
    }
    if (!device.found) {
        device.SetStatus("Поиск устройства без portRelay");
        device.AddProgress(10);
        device.ScanAllPorts();
    }
    return outcomeOf(device, false);
}

SearchOutcome searchPrinterForUpdate(const OperationContext& context, Device& device) {
    const auto& platform = context.platform();
    device.Reset();
    device.portsNotOpened.clear();
    bool stopped = false;
    context.Log("Поиск устройства");
    PortRelayManager bridge(context);
    if (bridge.installed) {
        bridge.openService();
        const std::string virtualPort = readVirtualPortOut(platform);
        const std::string type = readConnectionType(platform);
        const std::string physicalPort = readPhysicalPort(platform);
        device.previousVirtualPort = readCashVirtualPortOut(platform);
        context.Log("Virtual COM old=" + device.previousVirtualPort);
        if (device.previousVirtualPort.empty()) {
            device.previousVirtualPort = virtualPort;
            context.Log("Virtual COM=" + device.previousVirtualPort);
        }
        context.Log("Open portRelay " + std::to_string(bridge.lastError));
        stopped = bridge.stopService();
        context.Log("Stop portRelay " + std::to_string(bridge.lastError));
        if (!physicalPort.empty() && !type.empty()) {
            device.ProbePort(physicalPort, type);
        }
    }
    if (!device.found) {
        context.Log("Поиск устройства без portRelay");
        device.ScanAllPorts();
    }
    device.viaBridge = true;
    return outcomeOf(device, stopped);
}
