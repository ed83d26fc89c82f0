#include "installer/context/workspace.h"

#include "platform/files.h"

Workspace Workspace::compute(platform::System& system) {
    Workspace w;
    w.logPath = platform::joinPath(system.currentDirectory(), "Velmora Installer.log");
    const std::string appData = system.appDataFolder();
    if (appData.empty()) {
        // Without the application-data folder there is no work folder: a relative "Velmora"
        // would land in whatever the current folder is, and the work folder is deleted on close.
        return w;
    }
    w.workFolder = platform::joinPath(appData, "Velmora");
    w.setupFolder = platform::joinPath(w.workFolder, "Setup");
    w.picturesFolder = platform::joinPath(w.workFolder, "Pictures");
    return w;
}
