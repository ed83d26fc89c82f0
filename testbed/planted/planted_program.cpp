// A program a standard user put where the installer later looks for its own: when it runs, it
// writes "planted-ran.txt" next to itself (the time it ran and its command line) and ends. The
// end-to-end runs plant it as C:\PortRelay\Skylet.exe; the marker says it was started.
#include <windows.h>

#include <string>

#include "platform/win32/win32_handles.h"
#include "testbed/win32/program_support.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    const std::wstring marker =
        platform::win32::toWide(testbed::programFolder()) + L"\\planted-ran.txt";
    const platform::win32::UniqueKernelHandle file(
        CreateFileW(marker.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return static_cast<int>(GetLastError());
    }
    SYSTEMTIME now;
    GetLocalTime(&now);
    char stamp[32];
    const int length = wsprintfA(stamp, "%04u-%02u-%02u %02u:%02u:%02u ", now.wYear, now.wMonth,
                                 now.wDay, now.wHour, now.wMinute, now.wSecond);
    const std::string text =
        std::string(stamp, length) + platform::win32::fromWide(GetCommandLineW()) + "\r\n";
    DWORD written = 0;
    if (!WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) {
        return static_cast<int>(GetLastError());
    }
    return 0;
}
