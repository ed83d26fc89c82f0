/*
 * Runs the bridge install stage. It reports status and progress, then runs
 * PortRelayManager::install with the manager logging to the context's log. A result of 0 becomes
 * Ok; any other value becomes Failed carrying that value.
 */
#include "installer/services/bridge_install.h"

#include "installer/services/port_relay_manager.h"

BridgeInstallOutcome installBridge(const OperationContext& context,
                                   const std::string& portNumberText, uint32_t speedIndex,
                                   const std::string& previousVirtualPort,
                                   FreeAddressSearch& addresses) {
    auto& sink = context.sink();
    sink.SetStatus("Установка службы устройства <COM" + portNumberText + ">");
    sink.SetProgress(50);

    PortRelayManager bridge(context);
    bridge.log = &context.log();
    const uint32_t result =
        bridge.install(portNumberText, speedIndex, previousVirtualPort, addresses);
    // Parsed from the same text in both outcomes; this may be none when the text names no port.
    const auto port = ComPort::fromNumberText(portNumberText);
    if (result != 0) {
        return {BridgeInstallEnd::Failed, result, port};
    }
    return {BridgeInstallEnd::Ok, 0, port};
}
