// c0c\uninstall.exe of the bridge package: the virtual port driver's uninstaller. Like the
// driver's own, it hands the work to its set-up tool, "setupc.exe remove" in its folder, as a
// separate process, and ends without waiting for it; whoever removes the folder waits until no
// setupc.exe runs. "/S" (silent) is accepted; the stand-in never asks anything.
//
// Exit code 0 when setupc.exe was started; otherwise the Windows error code of the start.
#include <windows.h>

#include <string>

#include "platform/win32/wide.h"
#include "platform/win32/win32_handles.h"
#include "testbed/win32/program_support.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    try {
        const std::wstring folder = platform::win32::toWide(testbed::programFolder());
        const std::wstring tool = folder + L"\\setupc.exe";
        std::wstring commandLine = L"\"" + tool + L"\" remove";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(tool.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                            CREATE_NO_WINDOW, nullptr, folder.c_str(), &startup, &process)) {
            return static_cast<int>(GetLastError());
        }
        const platform::win32::UniqueKernelHandle thread(process.hThread);
        const platform::win32::UniqueKernelHandle started(process.hProcess);
        return 0;
    } catch (...) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}
