#include "installer/device/decimal_text.h"
#include "installer/device/device.h"
#include "installer/device/device_tables.h"
#include "installer/services/bridge_settings.h"
#include "installer/services/port_relay_manager.h"

void Device::FindDevice() {
    SetStatus("Поиск устройства");
    AddProgress(0);
    PortRelayManager bridge(context_);
    Reset();
    viaBridge = false;
    if (bridge.installed) {
        SetStatus("Поиск устройства с portRelay");
        AddProgress(10);
        AddProgress(10);
        const std::string virtualPort = readVirtualPortOut(platform_);
        const std::string type = readConnectionType(platform_);
        const std::string physicalPort = readPhysicalPort(platform_);
        SetStatus("Поиск устройства на порту " + virtualPort);
        AddProgress(20);
        if (!virtualPort.empty() && !type.empty()) {
            ProbePort(virtualPort, type);
        }
        if (found) {
            viaBridge = true;
        } else if (!physicalPort.empty() && !type.empty()) {
            ProbePort(physicalPort, type);
            viaBridge = true;
        }
    }
    if (!found) {
        SetStatus("Поиск устройства без portRelay");
        AddProgress(10);
        ScanAllPorts();
    }
}

bool Device::FindDeviceForUpdate() {
    Reset();
    bool stopped = false;
    Log("Поиск устройства");
    PortRelayManager bridge(context_);
    if (bridge.installed) {
        bridge.openService();
        const std::string virtualPort = readVirtualPortOut(platform_);
        const std::string type = readConnectionType(platform_);
        const std::string physicalPort = readPhysicalPort(platform_);
        previousVirtualPort = readCashVirtualPortOut(platform_);
        Log("Virtual COM old=" + previousVirtualPort);
        if (previousVirtualPort.empty()) {
            previousVirtualPort = virtualPort;
            Log("Virtual COM=" + previousVirtualPort);
        }
        Log("Open portRelay " + std::to_string(bridge.lastError));
        stopped = bridge.stopService();
        Log("Stop portRelay " + std::to_string(bridge.lastError));
        if (!physicalPort.empty() && !type.empty()) {
            ProbePort(physicalPort, type);
        }
    }
    if (!found) {
        Log("Поиск устройства без portRelay");
        ScanAllPorts();
    }
    viaBridge = true;
    return stopped;
}

bool Device::ProbePort(const std::string& portName, const std::string& type) {
    Log("Проверка: " + portName + ", connectType " + type);
    Reset();
    if (type.empty()) {
        return false;
    }
    connectionType = type;
    const auto number = parsePortNumber(portName);
    if (!number) {
        return false;
    }
    TSerialPort port(platform_.serialPorts(), platform_.clock());
    const bool identified = port.OpenPort(*number, kSpeedTable[0]) && Identify(port);
    port.Close();
    if (!identified) {
        // Identify fills in the port and the model before a later query fails; a failed probe
        // leaves no half-found printer behind.
        Reset();
    }
    return identified;
}

int Device::ListSerialPorts(std::string& buffer, size_t capacity) {
    buffer.clear();
    if (capacity < 100) {
        return 0;
    }
    auto map = readSerialPortMap(platform_.registry());
    if (!map) {
        return 0;
    }
    int lines = 0;
    for (const auto& entry : map.value()) {
        buffer += entry.device;
        // Port names are short; data over 20 bytes (9 wide characters and the zero) or of another
        // type does not read into the fixed value buffer and leaves the name alone.
        if (entry.port && entry.port->size() <= 9) {
            buffer += ':';
            buffer += *entry.port;
        }
        buffer += "\r\n";
        ++lines;
    }
    return lines;
}
