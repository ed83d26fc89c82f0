/*
 * Looks for a printer waiting in its loader on the physical port of an installed PortRelay bridge.
 * ProbeBridgePortForLoader probes that port and copies its buffered probe log into the context's
 * log. FindLoaderBehindBridge stops the bridge service first, because the service holds the port.
 * It restarts the service only when it stopped it and nothing answered.
 */
#include "installer/services/bridge_loader.h"

#include <string>

#include "installer/device/bridge_settings.h"
#include "installer/device/port_log.h"
#include "installer/firmware/loader_probe.h"
#include "installer/services/port_relay_manager.h"

std::optional<WaitingLoader> ProbeBridgePortForLoader(const OperationContext& context) {
    const auto physicalPort = ComPort::fromName(readPhysicalPort(context.platform()));
    if (!physicalPort || !PortRelayManager(context).installed) {
        return std::nullopt;
    }
    // Any connection type other than "USB" is treated as COM.
    const std::string type = readConnectionType(context.platform()) == "USB" ? "USB" : "COM";
    PortLog log;
    auto loader = ProbeLoader(context, *physicalPort, type, log);
    // The probe's lines are collected in PortLog and written to the log in one go after the probe
    // ends.
    log.writeTo(context.log());
    return loader;
}

std::optional<WaitingLoader> FindLoaderBehindBridge(const OperationContext& context) {
    PortRelayManager bridge(context);
    if (!bridge.installed || readPhysicalPort(context.platform()).empty()) {
        return std::nullopt;
    }
    context.Log("Поиск устройства в режиме загрузчика за portRelay");
    const platform::Status opened = bridge.openService();
    context.Log("Open portRelay " + std::to_string(opened.code()));
    const platform::Status stopped = bridge.stopService();
    context.Log("Stop portRelay " + std::to_string(stopped.code()));
    auto loader = ProbeBridgePortForLoader(context);
    if (loader) {
        // The service is left stopped so the restore that follows can open the printer's port.
        context.Log("PortRelay stays stopped: the printer waits in its loader on " +
                    loader->port.name());
        return loader;
    }
    // The service is started only when this call stopped it; a failed stop leaves it as it was.
    if (stopped) {
        const platform::Status started = bridge.startService();
        context.Log("Start portRelay " + std::to_string(started.code()));
    }
    return std::nullopt;
}
