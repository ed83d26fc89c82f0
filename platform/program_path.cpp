// The paths programs are started by.
#include "platform/files.h"
#include "platform/processes.h"
#include "platform/system.h"

namespace platform {

bool isAbsoluteWindowsPath(std::string_view path) {
    if (path.size() < 3) {
        return false;
    }
    const char drive = path[0];
    const bool letter = (drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z');
    // "C:name" is relative to the drive's current folder, "\name" to the current drive.
    return letter && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

std::optional<std::string> systemProgram(System& system, std::string_view fileName) {
    const std::string folder = system.systemFolder();
    if (!isAbsoluteWindowsPath(folder)) {
        return std::nullopt;
    }
    return joinPath(folder, fileName);
}

}  // namespace platform
