/*
 * Answers questions about the local computer and process through Win32 and shell calls, converting
 * wide results to UTF-8 with fromWide. The queries keep no state between calls. Where a call
 * fails, the result is an empty, zero or false value rather than an error.
 */
#include "platform/win32/win32_system.h"

#include <windows.h>
// After windows.h:
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <memory>

#include "platform/win32/wide.h"

namespace platform {

namespace {

using win32::fromWide;

OsVersion fromInfo(const OSVERSIONINFOW& info) {
    OsVersion version;
    version.major = info.dwMajorVersion;
    version.minor = info.dwMinorVersion;
    version.build = info.dwBuildNumber;
    version.platformId = info.dwPlatformId;
    version.servicePack = fromWide(info.szCSDVersion);
    return version;
}

// LocalFree for the array CommandLineToArgvW returns.
struct LocalFreeDeleter {
    void operator()(LPWSTR* p) const { LocalFree(p); }
};

}  // namespace

OsVersion Win32System::osVersion() {
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
    if (HMODULE ntdll = GetModuleHandleW(L"ntdll.dll")) {
        // Casting through a plain function pointer type converts GetProcAddress's result to the
        // RtlGetVersion signature; a return of 0 means success.
        auto rtlGetVersion = reinterpret_cast<RtlGetVersionFn>(
            reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "RtlGetVersion")));
        if (rtlGetVersion != nullptr && rtlGetVersion(&info) == 0) {
            return fromInfo(info);
        }
    }
    // Cleared again so that nothing RtlGetVersion may have written reaches GetVersionExW.
    info = {};
    info.dwOSVersionInfoSize = sizeof(info);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (!GetVersionExW(&info)) {
        return {};
    }
#pragma GCC diagnostic pop
    return fromInfo(info);
}

bool Win32System::is64BitWindows() {
    // A 64-bit build only runs on 64-bit Windows; a 32-bit build is on 64-bit Windows exactly when
    // it runs under WOW64.
    return sizeof(void*) == 8 || isWow64();
}

bool Win32System::isWow64() {
    BOOL wow64 = FALSE;
    // A failing IsWow64Process counts as not WOW64.
    return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

uint64_t Win32System::totalPhysicalMemory() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof(status);
    if (!GlobalMemoryStatusEx(&status)) {
        return 0;
    }
    return status.ullTotalPhys;
}

std::string Win32System::windowsFolder() {
    wchar_t path[MAX_PATH + 1] = {};
    const UINT size = GetWindowsDirectoryW(path, MAX_PATH + 1);
    // The call returns the length without the terminator, or the room needed when the
    // 261-character buffer is too small, so any value above MAX_PATH means the path did not fit.
    if (size == 0 || size > MAX_PATH) {
        return {};
    }
    return fromWide(std::wstring_view(path, size));
}

std::string Win32System::systemFolder() {
    wchar_t path[MAX_PATH + 1] = {};
    const UINT size = GetSystemDirectoryW(path, MAX_PATH + 1);
    if (size == 0 || size > MAX_PATH) {
        return {};
    }
    return fromWide(std::wstring_view(path, size));
}

std::string Win32System::appDataFolder() {
    wchar_t path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path))) {
        return {};
    }
    return fromWide(path);
}

std::string Win32System::currentDirectory() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        // For a 300-character directory, the first call with 260 returns 301 and the string grows
        // to 301. The second call returns 300, which is below the size, and the string is cut to
        // 300.
        const DWORD size = GetCurrentDirectoryW(static_cast<DWORD>(path.size()), path.data());
        if (size == 0) {
            return {};
        }
        if (size < path.size()) {
            path.resize(size);
            return fromWide(path);
        }
        // Too small: size is the room needed, terminator included.
        path.resize(size);
    }
}

std::vector<std::string> Win32System::commandLineArgs() {
    int count = 0;
    // The deleter frees the array with LocalFree once, on every return path.
    std::unique_ptr<LPWSTR, LocalFreeDeleter> argv(CommandLineToArgvW(GetCommandLineW(), &count));
    std::vector<std::string> args;
    if (!argv) {
        return args;
    }
    for (int i = 0; i < count; ++i) {
        args.push_back(fromWide(argv.get()[i]));
    }
    return args;
}

std::string Win32System::newGuid() {
    GUID guid{};
    if (FAILED(CoCreateGuid(&guid))) {
        return {};
    }
    wchar_t text[40] = {};
    // StringFromGUID2 writes "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" with upper-case digits.
    const int length = StringFromGUID2(guid, text, 40);
    // length counts the terminator, 39 for a GUID, so length - 1 keeps the 38 visible characters;
    // 0 means the buffer was too small.
    if (length <= 1) {
        return {};
    }
    return fromWide(std::wstring_view(text, static_cast<size_t>(length - 1)));
}

uint32_t Win32System::lastError() {
    // GetLastError is kept per thread, so this reports the calling thread's latest failure.
    return GetLastError();
}

}  // namespace platform
