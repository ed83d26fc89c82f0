#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace platform {

// The fields of OSVERSIONINFOW the system uses.
struct OsVersion {
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t build = 0;
    uint32_t platformId = 0;
    std::string servicePack;
};

// Facts about the computer and the running process.
class System {
public:
    virtual ~System() = default;
    virtual OsVersion osVersion() = 0;
    // The process is 32-bit and runs on 64-bit Windows.
    virtual bool isWow64() = 0;
    // The computer runs 64-bit Windows: a 64-bit process, or a 32-bit one under WOW64. Decisions
    // about the computer (which driver installer, " x64" in the Windows name) take this, never
    // isWow64 alone, so the i686 and the x86_64 build decide alike on the same Windows.
    virtual bool is64BitWindows() = 0;
    virtual uint64_t totalPhysicalMemory() = 0;
    virtual std::string windowsFolder() = 0;
    // The folder of Windows' own programs as GetSystemDirectoryW names it ("C:\Windows\system32"),
    // without a trailing separator; empty when Windows cannot name it. Only administrators can
    // write there, so a program started from it is the system's and no one else's.
    virtual std::string systemFolder() = 0;
    // The user's roaming application-data folder.
    virtual std::string appDataFolder() = 0;
    virtual std::string currentDirectory() = 0;
    // Every argument, the program path first, split as CommandLineToArgvW splits.
    virtual std::vector<std::string> commandLineArgs() = 0;
    // A new GUID as "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case.
    virtual std::string newGuid() = 0;
    // The last error code of the calling thread (GetLastError).
    virtual uint32_t lastError() = 0;
};

// The full path of one of Windows' own programs ("schtasks.exe") in the system folder; none when
// the system folder is not an absolute path, so that no program is ever started by a bare or
// relative name.
std::optional<std::string> systemProgram(System& system, std::string_view fileName);

// Splits a command line exactly as CommandLineToArgvW does (the first argument by its own rule).
std::vector<std::string> splitCommandLine(const std::string& commandLine);

}  // namespace platform
