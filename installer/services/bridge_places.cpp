/*
 * Derives the bridge's fixed places from the platform's Windows folder, and maps a speed index to
 * the printer's speed.
 */
#include "installer/services/bridge_places.h"

#include <array>

std::string bridgeDriveRoot(const platform::Platform& platform) {
    // Keeps the first three characters, so "C:\Windows" gives "C:\"; a shorter string is returned
    // whole.
    return platform.system().windowsFolder().substr(0, 3);
}

std::string bridgeInstallFolder(const platform::Platform& platform) {
    return platform::joinPath(bridgeDriveRoot(platform), "PortRelay");
}

std::optional<std::string> bridgeCommandInterpreter(const platform::Platform& platform) {
    return platform::systemProgram(platform.system(), "cmd.exe");
}

std::optional<uint32_t> bridgeSpeedOfIndex(uint32_t speedIndex) {
    static constexpr std::array<uint32_t, 4> kSpeeds = {57600, 115200, 38400, 19200};
    // Any index of 4 or more gives none; the table is not in ascending order, so index 1 (115200)
    // is the fastest.
    if (speedIndex >= kSpeeds.size()) {
        return std::nullopt;
    }
    return kSpeeds[speedIndex];
}
