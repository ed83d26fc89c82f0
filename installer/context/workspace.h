#pragma once

#include <string>

#include "platform/system.h"

// The folders and files a run works with, computed once at start-up.
struct Workspace {
    // %APPDATA%\Velmora: payload, packages; deleted on close. Empty, with its subfolders, when the
    // system names no application-data folder.
    std::string workFolder;
    std::string logPath;         // "Velmora Installer.log" in the start-up current directory
    std::string setupFolder;     // work folder\Setup: packages, firmware, driver installers
    std::string picturesFolder;  // work folder\Pictures

    static Workspace compute(platform::System& system);
};
