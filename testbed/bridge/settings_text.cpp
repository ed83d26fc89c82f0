/*
 * Edits the settings text as a list of lines. installedSettings appends the install's keys after
 * the template, settingValue reads one key, and withSettings rewrites or appends keys. Keys carry
 * their '=' and match only at the start of a line. Both readers go through splitLines, which drops
 * each LF and the CR before it.
 */
#include "testbed/bridge/settings_text.h"

namespace bridge {

namespace {

// The lines without their LF and CR; a final line break ends the last line rather than
// starting an empty one.
std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // An empty text gives no lines at all; "a\r\n\r\nb" gives "a", "" and "b".
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.emplace_back(line);
        start = end + 1;
    }
    return lines;
}

bool beginsWith(std::string_view line, std::string_view key) {
    // substr clamps to the line's length, so a line shorter than key simply compares unequal.
    return line.substr(0, key.size()) == key;
}

}  // namespace

std::string installedSettings(std::string_view templateText, const InstallArguments& args) {
    std::string text(templateText);
    // Without this, the first added key would join the template's last line, as in
    // "x=1physical_port=COM3".
    if (!text.empty() && text.back() != '\n') {
        text += "\r\n";
    }
    const std::string speed = std::to_string(args.speed);
    // The same speed text goes to both the physical port and the virtual ports.
    const Setting lines[] = {
        {kPhysicalPort, args.physicalPort}, {kPhysicalPortBaudrate, speed},
        {kVirtualPort, args.bridgePort},    {kVirtualPortOut, args.cashPort},
        {kVirtualPortBaudrate, speed},      {kLogLevel, "INFO"},
    };
    for (const auto& [key, value] : lines) {
        text += key + value + "\r\n";
    }
    return text;
}

std::optional<std::string> settingValue(std::string_view text, std::string_view key) {
    for (const std::string& line : splitLines(text)) {
        if (beginsWith(line, key)) {
            // Everything after the key, untrimmed: "log_level= INFO" gives " INFO".
            return line.substr(key.size());
        }
    }
    return std::nullopt;
}

std::string withSettings(std::string_view text, const std::vector<Setting>& settings) {
    std::vector<bool> placed(settings.size(), false);
    std::string result;
    for (const std::string& line : splitLines(text)) {
        bool keep = true;
        for (size_t i = 0; i < settings.size(); ++i) {
            // The first matching key decides. A line matching no key is kept, even a blank one.
            if (beginsWith(line, settings[i].first)) {
                if (!placed[i]) {
                    result += settings[i].first + settings[i].second + "\r\n";
                    placed[i] = true;
                }
                keep = false;
                break;
            }
        }
        if (keep) {
            result += line + "\r\n";
        }
    }
    // Keys that had no line are appended in the order given, after all kept lines.
    for (size_t i = 0; i < settings.size(); ++i) {
        if (!placed[i]) {
            result += settings[i].first + settings[i].second + "\r\n";
        }
    }
    return result;
}

}  // namespace bridge
