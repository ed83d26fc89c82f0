#include "installer/services/printer_search.h"

#include "installer/context/status_to_log_sink.h"
#include "installer/device/bridge_settings.h"
#include "installer/device/port_probe.h"
#include "installer/device/port_scan.h"
#include "installer/services/port_relay_manager.h"

namespace {

// The first loader a probe of the search heard: each probe starts from a reset record.
void keepHeardLoader(const Device& device, std::optional<WaitingLoader>& heard) {
    if (!heard && device.waitingLoader) {
        heard = device.waitingLoader;
    }
}

// bridgeHolds: the physical port of a bridge left running, which its service holds: a refused
// open there is the bridge's, not another program's.
SearchOutcome outcomeOf(Device& device, bool bridgeStopped,
                        const std::optional<WaitingLoader>& heard,
                        const std::optional<ComPort>& bridgeHolds = std::nullopt) {
    device.waitingLoader = device.found ? std::nullopt : heard;
    SearchOutcome outcome;
    outcome.end = device.found ? SearchEnd::Ok : SearchEnd::NotFound;
    if (device.found) {
        outcome.port = ComPort::fromNumberText(device.portNumberText);
    } else {
        // A printer on another port wins; without one, a port held by another program is the
        // likeliest place of the printer, and the technician can free it.
        for (const PortNotOpened& failure : device.portsNotOpened) {
            if (failure.kind() == PortOpenError::Held && failure.port != bridgeHolds) {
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
    TaskSink& sink = context.sink();
    sink.SetStatus("Поиск устройства");
    sink.AddProgress(0);
    PortRelayManager bridge(context);
    device.Reset();
    device.portsNotOpened.clear();
    device.viaBridge = false;
    std::optional<WaitingLoader> heard;
    std::optional<ComPort> bridgeHolds;
    if (bridge.installed) {
        sink.SetStatus("Поиск устройства с portRelay");
        sink.AddProgress(10);
        sink.AddProgress(10);
        const std::string virtualPort = readVirtualPortOut(platform);
        const std::string type = readConnectionType(platform);
        const std::string physicalPort = readPhysicalPort(platform);
        sink.SetStatus("Поиск устройства на порту " + virtualPort);
        sink.AddProgress(20);
        if (!virtualPort.empty() && !type.empty()) {
            ProbePort(device, virtualPort, type);
            keepHeardLoader(device, heard);
        }
        if (device.found) {
            device.viaBridge = true;
        } else if (!physicalPort.empty() && !type.empty()) {
            ProbePort(device, physicalPort, type);
            keepHeardLoader(device, heard);
            device.viaBridge = true;
        }
        bridgeHolds = ComPort::fromName(physicalPort);
    }
    if (!device.found) {
        sink.SetStatus("Поиск устройства без portRelay");
        sink.AddProgress(10);
        static_cast<void>(ScanAllPorts(device, sink));
        keepHeardLoader(device, heard);
    }
    if (bridgeHolds && !device.found) {
        for (const PortNotOpened& failure : device.portsNotOpened) {
            if (failure.port == *bridgeHolds && failure.kind() == PortOpenError::Held) {
                context.Log(
                    "Порт " + bridgeHolds->name() +
                    " занят службой PortRelay (физический порт моста), не другой программой");
            }
        }
    }
    return outcomeOf(device, false, heard, bridgeHolds);
}

bool stopBridgeForUpdate(const OperationContext& context, PortRelayManager& bridge,
                         Device& device) {
    const auto& platform = context.platform();
    if (!bridge.installed) {
        return false;
    }
    const platform::Status opened = bridge.openService();
    const std::string virtualPort = readVirtualPortOut(platform);
    device.previousVirtualPort = readCashVirtualPortOut(platform);
    context.Log("Virtual COM old=" + device.previousVirtualPort);
    if (device.previousVirtualPort.empty()) {
        device.previousVirtualPort = virtualPort;
        context.Log("Virtual COM=" + device.previousVirtualPort);
    }
    context.Log("Open portRelay " + std::to_string(opened.code()));
    const platform::Status stopped = bridge.stopService();
    context.Log("Stop portRelay " + std::to_string(stopped.code()));
    // A service that was not running (left stopped by an earlier run whose update failed, or
    // stopped by hand) must run at the end just as one stopped here.
    return stopped.ok() || stopped.code() == CServiceManager::kNotRunningError;
}

SearchOutcome searchPrinterForUpdate(const OperationContext& context, Device& device) {
    const auto& platform = context.platform();
    device.Reset();
    device.portsNotOpened.clear();
    context.Log("Поиск устройства");
    std::optional<WaitingLoader> heard;
    PortRelayManager bridge(context);
    const bool stopped = stopBridgeForUpdate(context, bridge, device);
    if (bridge.installed) {
        const std::string type = readConnectionType(platform);
        const std::string physicalPort = readPhysicalPort(platform);
        if (!physicalPort.empty() && !type.empty()) {
            ProbePort(device, physicalPort, type);
            keepHeardLoader(device, heard);
        }
    }
    if (!device.found) {
        context.Log("Поиск устройства без portRelay");
        // No page shows the search inside the install pipeline: its status texts go to the log.
        StatusToLogSink sink(context.log(), context.sink());
        static_cast<void>(ScanAllPorts(device, sink));
        keepHeardLoader(device, heard);
    }
    device.viaBridge = true;
    return outcomeOf(device, stopped, heard);
}
