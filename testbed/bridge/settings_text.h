#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "testbed/bridge/install_arguments.h"

// The bridge's settings file "PortRelay.ini": lines of key=value ending in CR LF. The install
// writes the port settings below the package's template; the running bridge adds what it finds
// out itself. The functions here work on the file's text only.
namespace bridge {

using Setting = std::pair<std::string, std::string>;  // key with its "=", value

inline constexpr const char* kSettingsFile = "PortRelay.ini";
inline constexpr const char* kSettingsTemplate = "PortRelay.template.ini";

inline constexpr const char* kPhysicalPort = "physical_port=";
inline constexpr const char* kPhysicalPortBaudrate = "physical_port_baudrate=";
inline constexpr const char* kVirtualPort = "virtual_port=";
inline constexpr const char* kVirtualPortOut = "virtual_port_out=";
inline constexpr const char* kVirtualPortBaudrate = "virtual_port_baudrate=";
inline constexpr const char* kLogLevel = "log_level=";
inline constexpr const char* kConnectionType = "fr_connection_type=";
inline constexpr const char* kCashVirtualPortOut = "cash_virtual_port_out=";
inline constexpr const char* kFiscalIpAddress = "fiscal_ip_address=";

// The template followed by the install's settings, one line each in this order: physical port,
// its speed, the bridge-side port, the cash-side port, the virtual ports' speed, "log_level=INFO".
// A template without a final line break gets one first.
std::string installedSettings(std::string_view templateText, const InstallArguments& args);

// The value of the first line that begins with key (its "=" included), without the line's CR;
// none when no line begins so. Only the line's beginning counts, so "virtual_port_out=" is not
// found in a "cash_virtual_port_out=" line.
std::optional<std::string> settingValue(std::string_view text, std::string_view key);

// The text with every given setting in place: the first line that begins with its key gets the
// new value, later such lines go, and a key without a line is appended at the end. Other lines
// stay as they are; every line of the result ends in CR LF.
std::string withSettings(std::string_view text, const std::vector<Setting>& settings);

}  // namespace bridge
