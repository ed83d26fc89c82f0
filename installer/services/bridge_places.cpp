#include "installer/services/bridge_places.h"

#include <array>

std::string bridgeDriveRoot(const platform::Platform& platform) {
    return platform.system().windowsFolder().substr(0, 3);
}

std::string bridgeInstallFolder(const platform::Platform& platform) {
    return platform::joinPath(bridgeDriveRoot(platform), "PortRelay");
}

std::string bridgeCommandInterpreter(const platform::Platform& platform) {
    return platform::joinPath(bridgeDriveRoot(platform), "Windows\\System32\\cmd.exe");
}

std::optional<uint32_t> bridgeSpeedOfIndex(uint32_t speedIndex) {
    static constexpr std::array<uint32_t, 4> kSpeeds = {57600, 115200, 38400, 19200};
    if (speedIndex >= kSpeeds.size()) {
        return std::nullopt;
    }
    return kSpeeds[speedIndex];
}

std::optional<std::string> serviceFolderOfImagePath(const std::string& imagePath) {
    constexpr size_t kMaxPath = 260;
    std::string path = imagePath;
    const size_t slash = path.find('/');
    if (slash != std::string::npos) {
        path.resize(slash == 0 ? 0 : slash - 1);
    }
    if (path.empty() || path.size() >= kMaxPath) {
        return std::nullopt;
    }
    for (unsigned char c : path) {
        if (c < 0x20 || c == '"' || c == '<' || c == '>' || c == '|' || c == '?' || c == '*') {
            return std::nullopt;
        }
    }
    const size_t separator = path.find_last_of("\\/");
    if (separator == std::string::npos || separator == 0) {
        return std::nullopt;
    }
    return path.substr(0, separator);
}
