/*
 * Derives the folder of the service's executable from its "ImagePath" registry text. serviceFolder
 * opens the service key read-only, reads the value and passes its text to serviceFolderOf.
 * serviceFolderOf cuts off the arguments, refuses empty, overlong or invalid paths, and keeps what
 * lies before the last backslash.
 */
#include "installer/services/service_folder.h"

#include "installer/services/port_relay_manager.h"

namespace {

constexpr size_t kMaxPath = 260;

bool holdsInvalidPathCharacter(const std::string& path) {
    for (unsigned char c : path) {
        if (c < 0x20 || c == '"' || c == '<' || c == '>' || c == '|' || c == '*' || c == '?') {
            return true;
        }
    }
    return false;
}

}  // namespace

std::optional<std::string> serviceFolderOf(const std::string& imagePath) {
    std::string path = imagePath;
    // For "C:\Svc\relay.exe /run" the slash is at 17, so erasing from 16 leaves
    // "C:\Svc\relay.exe"; a leading slash empties the path, which is then refused.
    const size_t slash = path.find('/');
    if (slash != std::string::npos) {
        // The blank in front of the arguments goes with them.
        path.erase(slash == 0 ? 0 : slash - 1);
    }
    if (path.empty() || path.size() >= kMaxPath || holdsInvalidPathCharacter(path)) {
        return std::nullopt;
    }
    const size_t separator = path.find_last_of('\\');
    // A backslash only at position 0, as in "\relay.exe", would leave an empty folder.
    if (separator == std::string::npos || separator == 0) {
        return std::nullopt;
    }
    std::string folder = path.substr(0, separator);
    // A doubled separator before the file name leaves no separator at the folder's end.
    while (!folder.empty() && folder.back() == '\\') {
        folder.pop_back();
    }
    if (folder.empty()) {
        return std::nullopt;
    }
    // "C:\relay.exe" gives "C:", which gets its backslash back so that it names the drive root
    // rather than the drive's current folder.
    if (folder.size() == 2 && folder[1] == ':') {
        folder += '\\';
    }
    return folder;
}

std::optional<std::string> serviceFolder(platform::Registry& registry) {
    auto key = registry.openKey(platform::RegRoot::LocalMachine, kPortRelayServiceKey,
                                platform::RegAccess::Read, false);
    if (!key) {
        return std::nullopt;
    }
    auto value = key.value()->readValue("ImagePath");
    if (!value || !value.value().isString()) {
        return std::nullopt;
    }
    return serviceFolderOf(value.value().text());
}
