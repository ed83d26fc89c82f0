#include "installer/services/bridge_install.h"

#include "installer/services/port_relay_manager.h"

bool installBridge(const OperationContext& context, const std::string& portNumberText,
                   uint32_t speedIndex, const std::string& previousVirtualPort,
                   FreeAddressSearch& addresses) {
    auto& sink = context.sink();
    sink.SetStatus("Установка службы устройства <COM" + portNumberText + ">");
    sink.SetProgress(50);

    PortRelayManager bridge(context);
    bridge.log = &context.log();
    const uint32_t result =
        bridge.install(portNumberText, speedIndex, previousVirtualPort, addresses);
    if (result != 0) {
        sink.SetStatus("Ошибка при установке службы");
        sink.SetResult(ResultCode::BridgeFailed);
        return false;
    }
    sink.SetStatus("Настройка службы устройства");
    sink.SetProgress(70);
    return true;
}
