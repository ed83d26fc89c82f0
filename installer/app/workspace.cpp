/*
 * Derives the installer's paths: a work folder under application data holding Setup and Pictures,
 * and a log in the current directory.
 */
#include "installer/app/workspace.h"

#include "platform/files.h"

Workspace Workspace::compute(platform::System& system) {
    Workspace w;
    w.workFolder = platform::joinPath(system.appDataFolder(), "Velmora");
    w.logPath = platform::joinPath(system.currentDirectory(), "Velmora Installer.log");
    w.setupFolder = platform::joinPath(w.workFolder, "Setup");
    w.picturesFolder = platform::joinPath(w.workFolder, "Pictures");
    return w;
}
