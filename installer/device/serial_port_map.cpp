#include "installer/device/serial_port_map.h"

platform::Result<std::vector<SerialPortMapEntry>> readSerialPortMap(platform::Registry& registry) {
    auto key = registry.openKey(platform::RegRoot::LocalMachine, kSerialCommKey,
                                platform::RegAccess::Read, false);
    if (!key) {
        return key.status();
    }
    auto values = key.value()->values();
    if (!values) {
        return values.status();
    }
    std::vector<SerialPortMapEntry> entries;
    for (const auto& listed : values.value()) {
        // The names come from the enumeration, the data from a read of each value, which can fail
        // on its own (a value the caller may not read): that entry then has no port.
        SerialPortMapEntry entry{listed.name, std::nullopt};
        auto value = key.value()->readValue(listed.name);
        if (value && value->isString()) {
            entry.port = value->text();
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}
