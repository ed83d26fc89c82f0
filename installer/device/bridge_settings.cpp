/*
 * Looks up single keys in the bridge's settings file and compares the ports named there with the
 * printer's port. Every reader goes through readBridgeKey, which reads the whole file, walks it
 * line by line and returns the text after the first match. The two port checks turn those texts
 * into ComPort values through ComPort::fromName.
 */
#include "installer/device/bridge_settings.h"

std::string readBridgeKey(const platform::Platform& platform, const std::string& key) {
    const std::string path = bridgeSettingsPath(platform);
    if (!platform.files().exists(path)) {
        return {};
    }
    // An unreadable file reads as a missing one: every caller treats the empty text so.
    auto content = platform.files().readFile(path);
    if (!content) {
        return {};
    }
    const std::string& bytes = content.value();
    for (size_t start = 0; start < bytes.size();) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos) {
            end = bytes.size();
        }
        std::string line = bytes.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty()) {
            continue;
        }
        // A line that does not convert to UTF-8 leaves text empty and is passed over like a line
        // without the key.
        const auto text = platform.text().toUtf8(line, platform::CodePage::Ansi);
        const size_t at = text ? text->find(key) : std::string::npos;
        if (at != std::string::npos) {
            // For the line "physical_port=COM5" and the key "physical_port=" this returns "COM5".
            return text->substr(at + key.size());
        }
    }
    return {};
}

std::string readVirtualPortOut(const platform::Platform& platform) {
    return readBridgeKey(platform, "virtual_port_out=");
}

std::string readConnectionType(const platform::Platform& platform) {
    return readBridgeKey(platform, "fr_connection_type=");
}

std::string readPhysicalPort(const platform::Platform& platform) {
    return readBridgeKey(platform, "physical_port=");
}

std::string readCashVirtualPortOut(const platform::Platform& platform) {
    return readBridgeKey(platform, "cash_virtual_port_out=");
}

std::string readFiscalIpAddress(const platform::Platform& platform) {
    return readBridgeKey(platform, "fiscal_ip_address=");
}

bool bridgeLeadsElsewhere(const platform::Platform& platform, ComPort printerPort) {
    const auto physical = ComPort::fromName(readPhysicalPort(platform));
    // A missing virtual port, or one that is not a port name, gives no ComPort, which never equals
    // printerPort; then only the physical port decides, so physical COM5 with the printer on COM3
    // gives true.
    return physical && *physical != printerPort &&
           ComPort::fromName(readVirtualPortOut(platform)) != printerPort;
}

bool isBridgeVirtualPort(const platform::Platform& platform, ComPort printerPort) {
    return ComPort::fromName(readVirtualPortOut(platform)) == printerPort;
}
