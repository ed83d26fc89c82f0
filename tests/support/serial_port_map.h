#pragma once

#include <string>
#include <utility>
#include <vector>

#include "installer/device/serial_port.h"
#include "tests/fakes/fake_registry.h"

namespace testsupport {

// Fills the serial-port map under HKEY_LOCAL_MACHINE with {value name, port} entries, in the
// order they are enumerated; with none the key exists empty.
inline void listSerialPorts(fakes::FakeRegistry& registry,
                            const std::vector<std::pair<std::string, std::string>>& entries) {
    registry.createKey(platform::RegRoot::LocalMachine, kSerialCommKey);
    for (const auto& [name, port] : entries) {
        registry.setString(platform::RegRoot::LocalMachine, kSerialCommKey, name, port);
    }
}

}  // namespace testsupport
