#pragma once

#include <string>
#include <vector>

#include "platform/registry.h"

// The serial-port map HKLM\HARDWARE\DEVICEMAP\SERIALCOMM as the stand-in driver of the virtual
// port pair keeps it: it lists each port of a pair under a value name of its own, so that it
// removes its own entries and nothing else.
namespace bridge {

inline constexpr const char* kSerialPortMapKey = "HARDWARE\\DEVICEMAP\\SERIALCOMM";
// Value names of the pair's ports: this prefix and the port name ("\Device\RelayPair_COM10").
inline constexpr const char* kPairEntryPrefix = "\\Device\\RelayPair_";

// Lists every port (a normal "COMn" name) in the map, creating the key when missing. A port the
// map lists already, under any name, is left as it is. The first failing registry call ends it
// with its code.
[[nodiscard]] platform::Status listPairPorts(platform::Registry& registry,
                                             const std::vector<std::string>& ports);

// Removes every entry whose name begins with kPairEntryPrefix. A missing map is success.
[[nodiscard]] platform::Status unlistPairPorts(platform::Registry& registry);

// How the printer's port is attached, as the bridge records it: "USB" when the map lists the
// port under a USB serial device ("\Device\USBSER000"), "COM" otherwise (a missing map too).
std::string connectionTypeOf(platform::Registry& registry, const std::string& port);

}  // namespace bridge
