#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/result.h"

// HKLM path of the serial-port map: one value per serial device, its name the device
// ("\Device\USBSER000"), its data the port ("COM5").
inline constexpr const char* kSerialCommKey = "HARDWARE\\DEVICEMAP\\SERIALCOMM";

struct SerialPortMapEntry {
    std::string device;               // the value's name
    std::optional<std::string> port;  // the value's data; none when it is no string or unreadable
};

// The one reader of the serial-port map, shared by the search, the free-name search and the
// flasher; each applies its own rules to what it returns. The entries come in the registry's
// enumeration order. A key that cannot be opened or enumerated gives its Windows
// error code (err::kFileNotFound when there is no map at all).
[[nodiscard]] platform::Result<std::vector<SerialPortMapEntry>> readSerialPortMap(
    platform::Registry& registry);
