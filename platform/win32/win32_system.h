#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/system.h"

namespace platform {

// Facts of the local computer and the running process.
//
// osVersion reports the true version (RtlGetVersion from ntdll), not the compatibility version
// that GetVersionExW gives a program whose manifest does not list the running Windows; it falls
// back to GetVersionExW where ntdll lacks the call. Folders come without a trailing separator and
// are empty when Windows cannot name them; newGuid is empty in the unlikely case that no GUID
// could be made.
class Win32System : public System {
public:
    OsVersion osVersion() override;
    bool isWow64() override;
    bool is64BitWindows() override;
    uint64_t totalPhysicalMemory() override;
    std::string windowsFolder() override;
    std::string systemFolder() override;
    std::string appDataFolder() override;
    std::string currentDirectory() override;
    std::vector<std::string> commandLineArgs() override;
    std::string newGuid() override;
    uint32_t lastError() override;
};

}  // namespace platform
