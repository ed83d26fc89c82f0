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

// Refreshes the work folder from the payload: deletes a stale Setup folder and unpacks every
// entry of the resource, read in memory, keeping its relative path. The work folder is held as
// itself meanwhile and every folder and file below it made through the folder above (see
// OwnFolder), so a link a user planted at any level is replaced, never written through. Stops at
// the first failure. A work folder that is a link or junction is refused with err::kAccessDenied
// before anything is written.
PayloadOutcome extractPayload(platform::Platform& platform, const Workspace& workspace);
