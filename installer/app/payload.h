#pragma once

#include <cstdint>
#include <string>

#include "installer/context/workspace.h"
#include "installer/logging/log_file.h"
#include "platform/platform.h"

// The outcome of unpacking the program's payload into the work folder.
struct PayloadOutcome {
    // The "INSTALL_PACKAGES" resource could not be read: a broken build, start-up cannot go on.
    bool resourceMissing = false;
    // 0, or the Windows error code of the step that failed; the files unpacked before it stay.
    uint32_t errorCode = 0;
    std::string message;  // what failed, for the log
};

// Refreshes the work folder from the payload: deletes a stale Setup folder, writes the archive
// to "Packages.zip" in the work folder, unpacks every entry keeping its relative path, deletes the
// archive. Stops at the first failure. A work folder that is a link or junction is refused with
// err::kAccessDenied before anything is written.
PayloadOutcome extractPayload(platform::Platform& platform, const Workspace& workspace);
