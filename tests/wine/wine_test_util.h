/*
 * Helpers shared by the wine tests. They locate the test executable and its folder, give the temp
 * folder without a trailing backslash and build a per-run suffix. They also match a tail
 * case-insensitively, test for a folder and read the installer's embedded payload resource. Text
 * crosses the Win32 boundary through toWide and fromWide.
 */
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "platform/win32/wide.h"

namespace winetest {

inline std::string ownExePath() {
    // 32768 wide characters covers the longest extended-length path. GetModuleFileNameW returns
    // the count it copied, and resize trims the buffer to that count.
    std::wstring path(32768, L'\0');
    const DWORD size = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(size);
    return platform::win32::fromWide(path);
}

inline std::string ownFolder() {
    std::string path = ownExePath();
    // With no backslash, find_last_of gives npos and the whole path is returned.
    return path.substr(0, path.find_last_of('\\'));
}

inline std::string tempFolder() {
    wchar_t path[MAX_PATH + 1] = {};
    // GetTempPathW returns the length without the terminator, and its result ends in a backslash,
    // which is trimmed below.
    const DWORD size = GetTempPathW(MAX_PATH + 1, path);
    std::string folder = platform::win32::fromWide(std::wstring_view(path, size));
    if (!folder.empty() && folder.back() == '\\') {
        folder.pop_back();
    }
    return folder;
}

// Distinguishes the objects (keys, services, files) of one run from those of another.
inline std::string uniqueSuffix() {
    // Two calls in the same process within the same millisecond give the same suffix.
    return std::to_string(GetCurrentProcessId()) + "_" + std::to_string(GetTickCount());
}

inline bool endsWithNoCase(std::string_view text, std::string_view tail) {
    if (tail.size() > text.size()) {
        return false;
    }
    // Only the tail of text is compared. CompareStringOrdinal with TRUE ignores case without using
    // locale rules.
    const std::wstring a = platform::win32::toWide(text.substr(text.size() - tail.size()));
    const std::wstring b = platform::win32::toWide(tail);
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

inline bool isFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(platform::win32::toWide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The payload archive built into the installer next to the tests ("INSTALL_PACKAGES"); empty when
// it cannot be read.
inline std::string installerPayload() {
    const std::string exe = ownFolder() + "\\..\\VelmoraInstaller.exe";
    HMODULE module =
        LoadLibraryExW(platform::win32::toWide(exe).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module) {
        return {};
    }
    std::string bytes;
    if (HRSRC found = FindResourceW(module, L"INSTALL_PACKAGES", MAKEINTRESOURCEW(10))) {
        if (HGLOBAL loaded = LoadResource(module, found)) {
            // The bytes are copied into the string before FreeLibrary releases the module, so the
            // result stays valid.
            bytes.assign(static_cast<const char*>(LockResource(loaded)),
                         SizeofResource(module, found));
        }
    }
    FreeLibrary(module);
    return bytes;
}

}  // namespace winetest
