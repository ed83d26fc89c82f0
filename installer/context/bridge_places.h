#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/platform.h"

// The fixed places of the PortRelay bridge, under the root of the drive that holds Windows (the
// first three characters of the Windows folder, "C:\" for "C:\Windows"), and the programs it is
// installed and removed with.
std::string bridgeDriveRoot(const platform::Platform& platform);
// "<root>PortRelay": where the package is unpacked and installed.
std::string bridgeInstallFolder(const platform::Platform& platform);
// Whether path is the install folder itself: compared as Windows compares paths ('/' and '\'
// alike, repeated and trailing separators ignored, ASCII letters without case); a path with a "."
// or ".." part is never it.
bool isBridgeInstallFolder(const platform::Platform& platform, const std::string& path);
// "<install folder>\PortRelay.ini": the bridge's settings file.
std::string bridgeSettingsPath(const platform::Platform& platform);
// "cmd.exe" in the system folder: the command interpreter the scripts run in. From the system
// folder, not from the drive root: Windows may live in a folder of another name, and then
// "<root>Windows\System32" is a folder that any user may create. None when the system folder is
// unknown.
std::optional<std::string> bridgeCommandInterpreter(const platform::Platform& platform);
