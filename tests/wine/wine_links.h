#pragma once

// Links planted the way a standard user plants them, for the tests of what the installer does
// with them. Each returns an empty string when the link is there, otherwise why this system made
// none: wine 8 implements hard links, but its CreateSymbolicLinkW reports success and makes
// nothing, and it refuses FSCTL_SET_REPARSE_POINT, so symbolic links and junctions are only made
// on Windows itself.

#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/wide.h"

namespace winetest {

inline bool isReparsePoint(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

inline std::string plantHardLink(const std::string& path, const std::string& existingFile) {
    if (!CreateHardLinkW(platform::win32::toWide(path).c_str(),
                         platform::win32::toWide(existingFile).c_str(), nullptr)) {
        return "CreateHardLinkW failed with error " + std::to_string(GetLastError());
    }
    return {};
}

inline std::string plantSymbolicLink(const std::string& path, const std::string& target,
                                     bool folder) {
    // 0x2: SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE, as a user in developer mode may.
    const std::wstring link = platform::win32::toWide(path);
    if (!CreateSymbolicLinkW(link.c_str(), platform::win32::toWide(target).c_str(),
                             (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | 0x2)) {
        return "CreateSymbolicLinkW failed with error " + std::to_string(GetLastError());
    }
    if (!isReparsePoint(link)) {
        return "CreateSymbolicLinkW reported success but made no symbolic link (wine: a stub)";
    }
    return {};
}

// A mount-point reparse point on a new empty folder, as "mklink /J" makes it.
inline std::string plantJunction(const std::string& path, const std::string& targetFolder) {
    const std::wstring link = platform::win32::toWide(path);
    if (!CreateDirectoryW(link.c_str(), nullptr)) {
        return "CreateDirectoryW failed with error " + std::to_string(GetLastError());
    }
    const std::wstring printName = platform::win32::toWide(targetFolder);
    const std::wstring substitute = L"\\??\\" + printName;
    // REPARSE_DATA_BUFFER's mount-point form: tag, length, reserved, then the two names' offsets
    // and lengths in bytes, then both names, each followed by a NUL.
    const size_t names = (substitute.size() + 1 + printName.size() + 1) * sizeof(wchar_t);
    std::vector<BYTE> buffer(16 + names, 0);
    const auto put16 = [&](size_t at, size_t value) {
        const WORD word = static_cast<WORD>(value);
        std::memcpy(&buffer[at], &word, sizeof word);
    };
    const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    std::memcpy(&buffer[0], &tag, sizeof tag);
    put16(4, 8 + names);
    put16(8, 0);
    put16(10, substitute.size() * sizeof(wchar_t));
    put16(12, (substitute.size() + 1) * sizeof(wchar_t));
    put16(14, printName.size() * sizeof(wchar_t));
    std::memcpy(&buffer[16], substitute.c_str(), substitute.size() * sizeof(wchar_t));
    std::memcpy(&buffer[16 + (substitute.size() + 1) * sizeof(wchar_t)], printName.c_str(),
                printName.size() * sizeof(wchar_t));
    HANDLE folder = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder == INVALID_HANDLE_VALUE) {
        return "the new folder cannot be opened (error " + std::to_string(GetLastError()) + ")";
    }
    DWORD returned = 0;
    const BOOL set =
        DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, buffer.data(),
                        static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr);
    const DWORD error = GetLastError();
    CloseHandle(folder);
    if (!set || !isReparsePoint(link)) {
        RemoveDirectoryW(link.c_str());
        return "FSCTL_SET_REPARSE_POINT made no junction (error " + std::to_string(error) + ")";
    }
    return {};
}

}  // namespace winetest
