#include "installer/app/win32/console_line.h"

#include <windows.h>

#include "platform/win32/wide.h"

void writeConsoleLine(const std::string& utf8) {
    // Redirected output (a deployment tool's log, a pipe) takes UTF-8 bytes.
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD written = 0;
    if (output != nullptr && output != INVALID_HANDLE_VALUE &&
        GetFileType(output) != FILE_TYPE_CHAR) {
        const std::string line = utf8 + "\r\n";
        WriteFile(output, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
        return;
    }
    // A GUI program has no console of its own: write to the one it was started from.
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) {
        return;
    }
    HANDLE console = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    if (console != INVALID_HANDLE_VALUE) {
        const std::wstring line = L"\r\n" + platform::win32::toWide(utf8) + L"\r\n";
        WriteConsoleW(console, line.c_str(), static_cast<DWORD>(line.size()), &written, nullptr);
        CloseHandle(console);
    }
    FreeConsole();
}
