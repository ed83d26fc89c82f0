#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace bridge {

// What install.cmd is given, in its order: the install folder, the printer's physical port, the
// bridge-side and the cash-side port of the virtual pair, and the line speed in bit/s.
struct InstallArguments {
    std::string folder;
    std::string physicalPort;
    std::string bridgePort;
    std::string cashPort;
    uint32_t speed = 0;
};

// The five arguments checked, or why they are refused, as a message for the person at the
// console. They go into command lines, the service's registered path and the settings file as
// they stand, so only plain values pass:
// - the folder: an absolute path below a drive root ("C:\PortRelay"), at most 200 characters,
//   without quotes, wildcards, redirection characters, '/', '%' or control characters; a
//   trailing '\' is dropped;
// - the ports: "COM" and a number from 1 to 256 (any letter case, given back in upper case), the
//   three of them different;
// - the speed: one of the serial line rates from 1200 to 115200 bit/s.
std::variant<InstallArguments, std::string> parseInstallArguments(
    const std::vector<std::string>& args);

// The port name in upper case when it is "COM" and a number from 1 to 256 without leading
// zeros; empty otherwise.
std::string normalComPortName(std::string_view name);

// The speed when the text is one of the serial line rates from 1200 to 115200 bit/s; 0 otherwise.
uint32_t lineRate(std::string_view text);

// The folder as above, without its trailing '\'; empty when it does not pass.
std::string normalInstallFolder(std::string_view folder);

}  // namespace bridge
