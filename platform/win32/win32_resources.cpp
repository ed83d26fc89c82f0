/*
 * Loads an RCDATA resource of the running executable by name, using a null module, and copies its
 * bytes into a string. Each failing step returns that step's last error.
 */
#include "platform/win32/win32_resources.h"

#include <windows.h>

#include "platform/win32/last_error.h"
#include "platform/win32/wide.h"

namespace platform {

Result<std::string> Win32Resources::rcdata(const std::string& name) {
    const std::wstring wname = win32::toWide(name);
    HRSRC found = FindResourceW(nullptr, wname.c_str(), RT_RCDATA);
    if (found == nullptr) {
        return win32::lastError();
    }
    // A loaded resource belongs to the module and needs no release.
    HGLOBAL loaded = LoadResource(nullptr, found);
    if (loaded == nullptr) {
        return win32::lastError();
    }
    const DWORD size = SizeofResource(nullptr, found);
    const void* bytes = LockResource(loaded);
    // A null pointer only fails when there are bytes to copy; a zero-size resource yields an empty
    // string.
    if (bytes == nullptr && size > 0) {
        return win32::lastError();
    }
    return std::string(static_cast<const char*>(bytes), size);
}

}  // namespace platform
