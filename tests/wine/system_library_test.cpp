// DLL planting: once the search is restricted, a DLL lying beside the program is never loaded by
// name, while Windows' own come from the system folder.
#include "platform/win32/system_library.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/win32/wide.h"
#include "tests/wine/wine_test_util.h"

namespace {

using platform::win32::toWide;

std::wstring systemFolder() {
    wchar_t folder[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    return std::wstring(folder, length);
}

std::wstring modulePath(HMODULE module) {
    wchar_t path[MAX_PATH] = {};
    return std::wstring(path, GetModuleFileNameW(module, path, MAX_PATH));
}

// Restricting the search is for the whole process; the other tests load nothing from beside
// wine_tests.exe by name.
TEST(SystemLibrary, ADllBesideTheProgramIsNotLoadedOnceTheSearchIsRestricted) {
    const std::wstring planted = toWide(winetest::ownFolder() + "\\velmora_planted.dll");
    ASSERT_TRUE(CopyFileW((systemFolder() + L"\\version.dll").c_str(), planted.c_str(), FALSE));
    HMODULE before = LoadLibraryW(L"velmora_planted.dll");
    if (before == nullptr) {
        DeleteFileW(planted.c_str());
        GTEST_SKIP() << "a copy of a system DLL does not load here (error " << GetLastError()
                     << "), so planting cannot be shown";
    }
    FreeLibrary(before);

    platform::win32::restrictDllSearchToSystemFolder();
    HMODULE after = LoadLibraryW(L"velmora_planted.dll");
    EXPECT_EQ(after, nullptr) << "loaded from " << platform::win32::fromWide(modulePath(after));
    if (after != nullptr) {
        FreeLibrary(after);
    }
    DeleteFileW(planted.c_str());
}

TEST(SystemLibrary, LoadsWindowsOwnDllsFromTheSystemFolder) {
    HMODULE module = platform::win32::loadSystemLibrary(L"iphlpapi.dll");
    ASSERT_NE(module, nullptr) << GetLastError();
    const std::wstring path = modulePath(module);
    const std::wstring folder = systemFolder();
    EXPECT_EQ(CompareStringOrdinal(path.c_str(), static_cast<int>(folder.size()), folder.c_str(),
                                   static_cast<int>(folder.size()), TRUE),
              CSTR_EQUAL)
        << platform::win32::fromWide(path);
    FreeLibrary(module);
    EXPECT_EQ(platform::win32::loadSystemLibrary(L"velmora_no_such.dll"), nullptr);
}

}  // namespace
