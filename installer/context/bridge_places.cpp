#include "installer/context/bridge_places.h"

#include <algorithm>
#include <vector>

namespace {

// The parts of a path between separators, ASCII letters in lower case.
std::vector<std::string> pathParts(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : path + '\\') {
        if (c == '\\' || c == '/') {
            if (!part.empty()) {
                parts.push_back(part);
            }
            part.clear();
        } else {
            part += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        }
    }
    return parts;
}

// How many parts path has beyond the install folder's, or none when it does not begin with them
// or steps out again through "." or "..". Both must begin with a drive ("C:\...").
std::optional<size_t> partsBelowInstallFolder(const platform::Platform& platform,
                                              const std::string& path) {
    const std::vector<std::string> folder = pathParts(bridgeInstallFolder(platform));
    const std::vector<std::string> parts = pathParts(path);
    const auto isDrive = [](const std::string& part) {
        return part.size() == 2 && part[1] == ':' && part[0] >= 'a' && part[0] <= 'z';
    };
    if (folder.empty() || !isDrive(folder.front()) || path.empty() || path.front() == '\\' ||
        path.front() == '/' || parts.size() < folder.size() ||
        !std::equal(folder.begin(), folder.end(), parts.begin())) {
        return std::nullopt;
    }
    for (size_t i = folder.size(); i < parts.size(); ++i) {
        if (parts[i] == "." || parts[i] == "..") {
            return std::nullopt;
        }
    }
    return parts.size() - folder.size();
}

}  // namespace

std::string bridgeDriveRoot(const platform::Platform& platform) {
    return platform.system().windowsFolder().substr(0, 3);
}

std::string bridgeInstallFolder(const platform::Platform& platform) {
    return platform::joinPath(bridgeDriveRoot(platform), "PortRelay");
}

std::string bridgeSettingsPath(const platform::Platform& platform) {
    return platform::joinPath(bridgeInstallFolder(platform), "PortRelay.ini");
}

bool isBridgeInstallFolder(const platform::Platform& platform, const std::string& path) {
    return partsBelowInstallFolder(platform, path) == 0u;
}

std::optional<std::string> bridgeCommandInterpreter(const platform::Platform& platform) {
    return platform::systemProgram(platform.system(), "cmd.exe");
}
