#pragma once

#include <memory>

#include "installer/context/workspace.h"
#include "installer/logging/log_file.h"
#include "platform/platform.h"

// Makes a new log for the window: creates the work folder if missing, opens the log file for
// appending in UTF-8 and writes the opening banner. A log that cannot be opened is returned closed;
// every write to it is then skipped. A work folder that cannot be created is named in the log, with
// the error code, when the log opens all the same.
std::unique_ptr<TLogFile> openLog(platform::Platform& platform, const Workspace& workspace);
