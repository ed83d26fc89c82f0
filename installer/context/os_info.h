#pragma once

#include <cstdint>
#include <string>

#include "platform/system.h"

// The Windows version record of the validation, copied into the statistics record.
struct osInfo_t {
    platform::OsVersion versionInfo;  // major, minor, build, platform id, service pack
    std::string name;                 // "Windows 10.2004 Professional x64"
    std::string edition;              // "EditionID", empty when missing
    std::string releaseId;            // "ReleaseId", empty when missing
    int32_t architecture = 0;         // not filled by the validation
};
