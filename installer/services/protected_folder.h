#pragma once

#include <string>

#include "platform/platform.h"

// The registry key and value where this program records the bridge's install folder once it has
// made it administrators' only: HKLM, which only administrators can write.
inline constexpr const char* kInstallerKey = "SOFTWARE\\Velmora\\Installer";
inline constexpr const char* kProtectedFolderValue = "ProtectedFolder";

// Records the bridge's install folder (bridgeInstallFolder), as it is now (Files::identity), as
// one this program made and gave the administrators-only access. The registry's or the file
// system's error.
platform::Status recordProtectedFolder(const platform::Platform& platform);

// Whether nobody but administrators and the system can change folder and what is in it: it is
// the bridge's install folder and the record names this very folder (one deleted and made again
// by somebody else has another identity), or its access, read back from it, says so
// (Files::onlyAdministratorsCanChange). The first holds where the system keeps no access lists to
// read back; the second for a folder an earlier version of this program protected. Reads only.
bool isProtectedFolder(const platform::Platform& platform, const std::string& folder);
