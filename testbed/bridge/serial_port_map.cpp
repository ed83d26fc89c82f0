/*
 * Keeps the pair's ports in the registry's serial-port map. listPairPorts adds one entry per port,
 * named with kPairEntryPrefix and the port. unlistPairPorts deletes every entry whose name has
 * that prefix. connectionTypeOf reads the map to tell whether a port belongs to a USB serial
 * device. Ports are matched against value text without regard to letter case.
 */
#include "testbed/bridge/serial_port_map.h"

#include <algorithm>
#include <cctype>

namespace bridge {

namespace {

// Case-blind equality byte by byte, so "com3" in the map matches the port "COM3".
bool sameNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

}  // namespace

platform::Status listPairPorts(platform::Registry& registry,
                               const std::vector<std::string>& ports) {
    // Opened with creation allowed, so a missing map key is made rather than reported as an error.
    auto key = registry.openKey(platform::RegRoot::LocalMachine, kSerialPortMapKey,
                                platform::RegAccess::Full, true);
    if (!key) {
        return key.status();
    }
    // The values are read once, before the loop. A port already present under any value name, e.g.
    // a real device's entry, is skipped rather than listed twice.
    auto values = (*key)->values();
    if (!values) {
        return values.status();
    }
    for (const std::string& port : ports) {
        const bool listed = std::any_of(values->begin(), values->end(), [&](const auto& value) {
            return value.isString() && sameNoCase(value.text(), port);
        });
        if (listed) {
            continue;
        }
        if (auto written = (*key)->writeString(kPairEntryPrefix + port, port); !written) {
            return written;
        }
    }
    return platform::ok();
}

platform::Status unlistPairPorts(platform::Registry& registry) {
    auto key = registry.openKey(platform::RegRoot::LocalMachine, kSerialPortMapKey,
                                platform::RegAccess::Full, false);
    if (!key) {
        // A missing key means nothing was listed, so that case is success.
        return platform::isNotFound(key.code()) ? platform::ok() : key.status();
    }
    auto values = (*key)->values();
    if (!values) {
        return values.status();
    }
    const std::string prefix = kPairEntryPrefix;
    // The loop walks the list read above. The first failing delete ends the call, and matching
    // entries after it stay in place.
    for (const auto& value : *values) {
        if (value.name.compare(0, prefix.size(), prefix) == 0) {
            if (auto removed = (*key)->deleteValue(value.name); !removed) {
                return removed;
            }
        }
    }
    return platform::ok();
}

std::string connectionTypeOf(platform::Registry& registry, const std::string& port) {
    auto key = registry.openKey(platform::RegRoot::LocalMachine, kSerialPortMapKey,
                                platform::RegAccess::Read, false);
    if (!key) {
        return "COM";
    }
    auto values = (*key)->values();
    if (!values) {
        return "COM";
    }
    // Only the value name tells the device kind: a name containing "USBSER" gives "USB". Read
    // failures fall back to "COM", the same as a port with no entry.
    for (const auto& value : *values) {
        if (value.isString() && sameNoCase(value.text(), port) &&
            value.name.find("USBSER") != std::string::npos) {
            return "USB";
        }
    }
    return "COM";
}

}  // namespace bridge
