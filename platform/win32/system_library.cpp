#include "platform/win32/system_library.h"

#include <string>

namespace platform::win32 {

namespace {

// Declared by the SDK only for Windows 8 and later; the program also runs where it is missing.
constexpr DWORD kSearchSystem32 = 0x00000800;  // LOAD_LIBRARY_SEARCH_SYSTEM32

// The system DLLs the build delay-loads (platform/CMakeLists.txt) that are not taken from the
// side-by-side store; comctl32 is, through the manifest.
constexpr const wchar_t* kDelayLoaded[] = {L"winhttp.dll", L"gdiplus.dll", L"bcrypt.dll"};

}  // namespace

void restrictDllSearchToSystemFolder() {
    using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
    // GetProcAddress returns a generic FARPROC; the entry's real type is the declared one.
    const auto setDefault = reinterpret_cast<SetDefaultDllDirectoriesFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")));
    if (setDefault != nullptr && setDefault(kSearchSystem32)) {
        return;
    }
    SetDllDirectoryW(L"");
    for (const wchar_t* name : kDelayLoaded) {
        loadSystemLibrary(name);
    }
}

HMODULE loadSystemLibrary(const wchar_t* name) {
    HMODULE module = LoadLibraryExW(name, nullptr, kSearchSystem32);
    if (module != nullptr || GetLastError() != ERROR_INVALID_PARAMETER) {
        return module;
    }
    // The flag needs Windows 8 or update KB2533623; without them the full path does the same.
    wchar_t folder[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return nullptr;
    }
    return LoadLibraryW((std::wstring(folder, length) + L"\\" + name).c_str());
}

}  // namespace platform::win32
