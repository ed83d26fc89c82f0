#pragma once

#include <string>
#include <vector>

#include "nvbackup/console.h"
#include "nvbackup/regist.h"
#include "platform/files.h"

namespace nvbackup {

// The process exit status.
enum ExitStatus : int {
    kExitFinished = 0,  // "Finished." and every file written
    kExitFailed = 1,  // the command line was accepted, then the port, an exchange or a file failed
    kExitRejected = 2,  // usage text, or a speed that is not one of the five
};

struct ProgramOptions {
    // How often one block is requested in read mode before a link that keeps failing ends the
    // run with "Error data exchange".
    int maxBlockAttempts = 10;
};

// The whole run of NvBackup: args are "Port Baudrate Mode NVR-File FRAM-File" without the
// program name. Reads both memory areas into the files (R) or writes both files into the
// printer (W), printing the console lines as it goes. Write mode reads and checks both files
// whole before the first write request, so a missing or short file leaves the printer
// untouched. Read mode replaces an image file only with one written whole, so an earlier backup
// survives a failed write. The link is closed on every way out.
int RunNvBackup(const std::vector<std::string>& args, TRegistrator& link, platform::Files& files,
                Console& console, const ProgramOptions& options = {});

}  // namespace nvbackup
