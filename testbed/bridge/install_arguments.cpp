/*
 * Checks and normalizes the five install arguments before they go into command lines, the service
 * path and the settings file. parseInstallArguments takes them in a fixed order: the folder
 * through normalInstallFolder, the three ports through normalComPortName and the speed through
 * lineRate. Each helper refuses with an empty string or 0, and the parser turns that into a
 * message naming the argument. The first failing check ends the parse, so only one reason is ever
 * reported.
 */
#include "testbed/bridge/install_arguments.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace bridge {

namespace {

constexpr size_t kMaxFolderLength = 200;
// The only speeds lineRate accepts; any other number, such as 14400, gives 0.
constexpr std::array<uint32_t, 8> kLineRates = {1200,  2400,  4800,  9600,
                                                19200, 38400, 57600, 115200};

// True only for a non-empty run of decimal digits, so an empty argument fails here before it can
// reach stoi or stoul.
bool isDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](unsigned char c) { return std::isdigit(c) != 0; });
}

}  // namespace

std::string normalComPortName(std::string_view name) {
    // Four to six characters means "COM" plus one to three digits; this also keeps substr(3) and
    // stoi within range.
    if (name.size() < 4 || name.size() > 6) {
        return {};
    }
    std::string upper(name);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    const std::string_view digits = std::string_view(upper).substr(3);
    // A leading zero is refused so each port has one spelling: "COM01" fails, while "com1" comes
    // back as "COM1".
    if (upper.compare(0, 3, "COM") != 0 || !isDigits(digits) || digits.front() == '0') {
        return {};
    }
    const int number = std::stoi(std::string(digits));
    // Three digits can still leave the range: "COM300" parses to 300 and is refused.
    return number >= 1 && number <= 256 ? upper : std::string();
}

uint32_t lineRate(std::string_view text) {
    // At most six digits, so stoul cannot overflow; 115200, the largest accepted rate, has six.
    if (!isDigits(text) || text.size() > 6) {
        return 0;
    }
    const auto rate = static_cast<uint32_t>(std::stoul(std::string(text)));
    return std::find(kLineRates.begin(), kLineRates.end(), rate) != kLineRates.end() ? rate : 0;
}

std::string normalInstallFolder(std::string_view folder) {
    // A trailing separator is dropped only after more than a drive root. "C:\Relay\" becomes
    // "C:\Relay", while "C:\" keeps its length of 3 and then fails the check below.
    if (folder.size() > 3 && folder.back() == '\\') {
        folder.remove_suffix(1);
    }
    if (folder.size() < 4 || folder.size() > kMaxFolderLength ||
        !std::isalpha(static_cast<unsigned char>(folder[0])) || folder[1] != ':' ||
        folder[2] != '\\') {
        return {};
    }
    // The scan starts at the '\' after the drive's colon, so a later ':' is refused, as in
    // "C:\a:b".
    for (const char c : folder.substr(2)) {
        if (static_cast<unsigned char>(c) < 0x20 ||
            std::string_view("\"*?<>|/%:").find(c) != std::string_view::npos) {
            return {};
        }
    }
    // Empty parts, "." and "..": the folder must name itself plainly.
    size_t start = 3;
    // Each '\'-separated part from index 3 is checked. The loop also runs for the text after the
    // last separator, so "C:\a\\b" yields an empty part and fails.
    while (start <= folder.size()) {
        size_t end = folder.find('\\', start);
        if (end == std::string_view::npos) {
            end = folder.size();
        }
        const std::string_view part = folder.substr(start, end - start);
        // A part ending in a blank or a dot is refused too, e.g. "C:\Relay." or "C:\Relay \x".
        if (part.empty() || part == "." || part == ".." || part.back() == ' ' ||
            part.back() == '.') {
            return {};
        }
        start = end + 1;
    }
    return std::string(folder);
}

std::variant<InstallArguments, std::string> parseInstallArguments(
    const std::vector<std::string>& args) {
    if (args.size() != 5) {
        return std::string(
            "five arguments are needed: install folder, physical port, bridge-side virtual port, "
            "cash-side virtual port, speed");
    }
    InstallArguments parsed;
    parsed.folder = normalInstallFolder(args[0]);
    if (parsed.folder.empty()) {
        return "the install folder \"" + args[0] +
               "\" is not an absolute folder below a drive root, or holds characters a service "
               "path cannot";
    }
    // Ports are checked in argument order, so the message names the first bad one by its role.
    std::string* ports[] = {&parsed.physicalPort, &parsed.bridgePort, &parsed.cashPort};
    const char* roles[] = {"physical port", "bridge-side virtual port", "cash-side virtual port"};
    for (size_t i = 0; i < 3; ++i) {
        *ports[i] = normalComPortName(args[i + 1]);
        if (ports[i]->empty()) {
            return std::string("the ") + roles[i] + " \"" + args[i + 1] +
                   "\" is not a port name COM1 to COM256";
        }
    }
    // Compared after normalization, so "com3" and "COM3" count as the same port.
    if (parsed.physicalPort == parsed.bridgePort || parsed.physicalPort == parsed.cashPort ||
        parsed.bridgePort == parsed.cashPort) {
        return "the ports " + parsed.physicalPort + ", " + parsed.bridgePort + " and " +
               parsed.cashPort + " must all differ";
    }
    // The speed is checked last, so when both the ports and the speed are bad, only the port error
    // is reported.
    parsed.speed = lineRate(args[4]);
    if (parsed.speed == 0) {
        return "the speed \"" + args[4] + "\" is not a serial line rate from 1200 to 115200";
    }
    return parsed;
}

}  // namespace bridge
