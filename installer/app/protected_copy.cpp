/*
 * Creates a fresh folder under the Windows temp folder, named from a new GUID and with
 * administrator-only access, and writes the bytes into it as one file. It returns that file's path
 * or the first error.
 */
#include "installer/app/protected_copy.h"

platform::Result<std::string> copyToProtectedFolder(const platform::Platform& platform,
                                                    std::string_view fileName,
                                                    const std::string& bytes) {
    const std::string windows = platform.system().windowsFolder();
    if (!platform::isAbsoluteWindowsPath(windows)) {
        return platform::failure(platform::err::kPathNotFound);
    }
    if (!platform::isOwnFolderEntryName(fileName)) {
        return platform::failure(platform::err::kInvalidName);
    }
    std::string guid = platform.system().newGuid();
    // Braces around the GUID are stripped, so "{ABC}" gives the folder Velmora-ABC. A GUID without
    // both braces is used as it is.
    if (guid.size() > 2 && guid.front() == '{' && guid.back() == '}') {
        guid = guid.substr(1, guid.size() - 2);
    }
    const std::string folder =
        platform::joinPath(platform::joinPath(windows, "Temp"), "Velmora-" + guid);
    if (auto made = platform.files().createProtectedFolder(folder); !made) {
        return made;
    }
    const std::string path = platform::joinPath(folder, fileName);
    if (auto written = platform.files().writeFile(path, bytes); !written) {
        return written;
    }
    return path;
}
