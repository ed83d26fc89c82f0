#include "installer/device/decimal_text.h"
#include "installer/device/device.h"
#include "installer/device/device_tables.h"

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
    const platform::Status opened = port.TryOpenPort(*number, kSpeedTable[0]);
    if (!opened) {
        const PortNotOpened failure{ComPort(*number), opened.code()};
        Log(portNotOpenedText(failure));
        NotePortNotOpened(failure);
        return false;
    }
    const bool identified = Identify(port);
    port.Close();
    if (!identified) {
        // Identify fills in the port and the model before a later query fails; a failed probe
        // leaves no half-found printer behind, only the loader it heard.
        auto heard = std::move(waitingLoader);
        Reset();
        waitingLoader = std::move(heard);
    }
    return identified;
}

void Device::NotePortNotOpened(const PortNotOpened& failure) {
    for (PortNotOpened& earlier : portsNotOpened) {
        if (earlier.port == failure.port) {
            earlier = failure;
            return;
        }
    }
    portsNotOpened.push_back(failure);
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
