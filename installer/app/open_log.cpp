#include "installer/app/open_log.h"

std::unique_ptr<TLogFile> openLog(platform::Platform& platform, const Workspace& workspace) {
    auto log = std::make_unique<TLogFile>(platform.files(), platform.clock(), platform.text());
    if (!workspace.workFolder.empty() && !platform.files().isDirectory(workspace.workFolder)) {
        platform.files().createDirectories(workspace.workFolder);
    }
    if (log->open(workspace.logPath)) {
        log->writeOpeningBanner();
    }
    return log;
}
