#include "installer/device/serial_port_list.h"

#include "installer/device/serial_port_map.h"

int ListSerialPorts(platform::Registry& registry, std::string& buffer, size_t capacity) {
    buffer.clear();
    if (capacity < 100) {
        return 0;
    }
    auto map = readSerialPortMap(registry);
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
