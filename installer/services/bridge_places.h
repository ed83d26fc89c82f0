#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/platform.h"

// The fixed places of the PortRelay bridge, all under the root of the drive that holds Windows
// (the first three characters of the Windows folder, "C:\" for "C:\Windows").
std::string bridgeDriveRoot(const platform::Platform& platform);
// "<root>PortRelay": where the package is unpacked and installed.
std::string bridgeInstallFolder(const platform::Platform& platform);
// "<root>Windows\System32\cmd.exe": the command interpreter the scripts run in.
std::string bridgeCommandInterpreter(const platform::Platform& platform);

// The printer's speed for its speed index: 0 57600, 1 115200, 2 38400, 3 19200; none beyond.
std::optional<uint32_t> bridgeSpeedOfIndex(uint32_t speedIndex);

// The service folder of a registered "ImagePath": the arguments cut off from the blank before the
// first "/", then the folder part of what is left (without its last separator). None when that
// leaves no usable folder: an empty path or folder, one of 260 characters or more, or one that
// holds characters a Windows path may not hold (a quotation mark, < > | ? * or a control
// character).
std::optional<std::string> serviceFolderOfImagePath(const std::string& imagePath);
