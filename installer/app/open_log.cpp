#include "installer/app/open_log.h"

std::unique_ptr<TLogFile> openLog(platform::Platform& platform, const Workspace& workspace) {
    auto log = std::make_unique<TLogFile>(platform.files(), platform.clock(), platform.text());
    platform::Status folder;
    if (!workspace.workFolder.empty() && !platform.files().isDirectory(workspace.workFolder)) {
        folder = platform.files().createDirectories(workspace.workFolder);
    }
    if (log->open(workspace.logPath)) {
        log->writeOpeningBanner();
        // A log outside the work folder still opens: it tells why the folder's files will fail.
        if (!folder.ok()) {
            log->writeLine("Work folder not created (" + std::to_string(folder.code()) +
                           "): " + workspace.workFolder);
        }
    }
    return log;
}
