/*
 * Derives the bridge's fixed paths from the Windows folder and compares a given path with the
 * install folder; every call asks the system anew, and the install folder and settings path both
 * build on bridgeDriveRoot.
 */
#include "installer/context/bridge_places.h"

#include <vector>

namespace {

// The parts of a path between separators, ASCII letters in lower case.
std::vector<std::string> pathParts(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    // The appended separator flushes the last part, and empty parts are skipped, so
    // "C:\PortRelay\" and "c:/portrelay" both give "c:", "portrelay".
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

}  // namespace

std::string bridgeDriveRoot(const platform::Platform& platform) {
    // Takes the first three characters as they stand, "C:\" for "C:\Windows"; a shorter folder
    // gives a shorter root.
    return platform.system().windowsFolder().substr(0, 3);
}

std::string bridgeInstallFolder(const platform::Platform& platform) {
    return platform::joinPath(bridgeDriveRoot(platform), "PortRelay");
}

std::string bridgeSettingsPath(const platform::Platform& platform) {
    return platform::joinPath(bridgeInstallFolder(platform), "PortRelay.ini");
}

bool isBridgeInstallFolder(const platform::Platform& platform, const std::string& path) {
    // Both begin with a drive ("C:\..."): a path from the root of the current drive is not it.
    const std::vector<std::string> folder = pathParts(bridgeInstallFolder(platform));
    // When the install folder does not begin with a drive letter and a colon, no path matches at
    // all.
    const bool fromDrive = !folder.empty() && folder.front().size() == 2 &&
                           folder.front()[1] == ':' && folder.front()[0] >= 'a' &&
                           folder.front()[0] <= 'z';
    return fromDrive && !path.empty() && path.front() != '\\' && path.front() != '/' &&
           pathParts(path) == folder;
}

std::optional<std::string> bridgeCommandInterpreter(const platform::Platform& platform) {
    return platform::systemProgram(platform.system(), "cmd.exe");
}
