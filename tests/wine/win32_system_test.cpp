/*
 * Checks Win32System against direct Win32 calls in the running process. The checks cover the shape
 * and existence of the standard folders, the current directory following SetCurrentDirectoryW,
 * argument splitting that agrees with the portable splitter, and braced upper-case unique GUIDs.
 * The last test covers the OS version, memory, the WOW64 flags and the thread's last error.
 * isGuidText is the shape check used for the GUIDs.
 */
#include "platform/win32/win32_system.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <set>
#include <string>

#include "platform/processes.h"
#include "platform/win32/wide.h"
#include "tests/wine/wine_test_util.h"

namespace {

using platform::Win32System;

// Accepts only 38 characters: braces around 32 upper-case hex digits with hyphens at indexes 9,
// 14, 19 and 24, i.e. 8-4-4-4-12 groups. Lower-case hex is rejected.
bool isGuidText(const std::string& text) {
    if (text.size() != 38 || text.front() != '{' || text.back() != '}') {
        return false;
    }
    for (size_t i = 1; i < 37; ++i) {
        const char c = text[i];
        if (i == 9 || i == 14 || i == 19 || i == 24) {
            if (c != '-') {
                return false;
            }
        } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

TEST(Win32System, FoldersExist) {
    Win32System system;
    const std::string appData = system.appDataFolder();
    ASSERT_FALSE(appData.empty());
    EXPECT_TRUE(winetest::isFolder(appData)) << appData;
    const std::string windows = system.windowsFolder();
    ASSERT_GE(windows.size(), 3u);
    // A drive-letter path such as C:\Windows has ":\" at indexes 1 and 2.
    EXPECT_EQ(":\\", windows.substr(1, 2)) << windows;
    EXPECT_TRUE(winetest::isFolder(windows + "\\system32")) << windows;
}

// Windows' own programs are started from the system folder by full path.
TEST(Win32System, SystemFolderHoldsWindowsOwnPrograms) {
    Win32System system;
    const std::string folder = system.systemFolder();
    ASSERT_TRUE(platform::isAbsoluteWindowsPath(folder)) << folder;
    // Without a trailing backslash, appending "\name" gives exactly one separator.
    EXPECT_NE(folder.back(), '\\') << folder;
    EXPECT_TRUE(winetest::endsWithNoCase(folder, "\\system32")) << folder;
    const auto cmd = platform::systemProgram(system, "cmd.exe");
    ASSERT_TRUE(cmd.has_value());
    EXPECT_NE(GetFileAttributesW(platform::win32::toWide(*cmd).c_str()), INVALID_FILE_ATTRIBUTES)
        << *cmd;
}

TEST(Win32System, CurrentDirectoryFollowsTheProcess) {
    Win32System system;
    const std::string before = system.currentDirectory();
    ASSERT_FALSE(before.empty());
    const std::string temp = winetest::tempFolder();
    ASSERT_TRUE(SetCurrentDirectoryW(platform::win32::toWide(temp).c_str()));
    const std::string now = system.currentDirectory();
    // The original directory is restored before the check, so a failure does not leave later tests
    // running in the temp folder.
    SetCurrentDirectoryW(platform::win32::toWide(before).c_str());
    EXPECT_EQ(temp, now);
}

TEST(Win32System, CommandLineArgsStartWithThisProgram) {
    Win32System system;
    const auto args = system.commandLineArgs();
    ASSERT_FALSE(args.empty());
    EXPECT_TRUE(winetest::endsWithNoCase(args[0], "wine_tests.exe")) << args[0];
    // The portable split gives the same list for the real command line.
    EXPECT_EQ(args, platform::splitCommandLine(platform::win32::fromWide(GetCommandLineW())));
}

TEST(Win32System, NewGuidsAreBracedUpperCaseAndUnique) {
    Win32System system;
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string guid = system.newGuid();
        ASSERT_TRUE(isGuidText(guid)) << guid;
        // insert returns false in second when the GUID was already produced.
        EXPECT_TRUE(seen.insert(guid).second) << "repeated " << guid;
    }
}

TEST(Win32System, VersionMemoryWow64AndLastError) {
    Win32System system;
    const platform::OsVersion version = system.osVersion();
    EXPECT_GE(version.major, 5u);
    EXPECT_EQ(2u, version.platformId);  // VER_PLATFORM_WIN32_NT
    EXPECT_GT(version.build, 0u);
    EXPECT_GT(system.totalPhysicalMemory(), 16ull * 1024 * 1024);

    // 64-bit Windows has a SysWOW64 folder; a 32-bit program there runs under WOW64, a 64-bit
    // program does not, and both builds see the same 64-bit Windows.
    wchar_t folder[MAX_PATH];
    const bool hasWow64Folder = GetSystemWow64DirectoryW(folder, MAX_PATH) > 0;
    // sizeof(void*) == 4 identifies a 32-bit build, which is the only kind that runs under WOW64.
    EXPECT_EQ(hasWow64Folder && sizeof(void*) == 4, system.isWow64());
    EXPECT_EQ(hasWow64Folder, system.is64BitWindows());

    // The value is set right before the call, so lastError must read the thread's last-error value
    // unchanged.
    SetLastError(1234);
    EXPECT_EQ(1234u, system.lastError());
}

}  // namespace
