// A service that reports RUNNING until it receives SERVICE_CONTROL_STOP, then reports
// STOP_PENDING with a wait hint for a moment before STOPPED, as real services do.
#include <windows.h>

#include <cwchar>

namespace {

SERVICE_STATUS_HANDLE statusHandle = nullptr;
HANDLE stopEvent = nullptr;
DWORD checkPoint = 0;

void report(DWORD state, DWORD waitHint) {
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
    status.dwWin32ExitCode = NO_ERROR;
    status.dwCheckPoint = (state == SERVICE_RUNNING || state == SERVICE_STOPPED) ? 0 : ++checkPoint;
    status.dwWaitHint = waitHint;
    SetServiceStatus(statusHandle, &status);
}

DWORD WINAPI control(DWORD code, DWORD, void*, void*) {
    switch (code) {
        case SERVICE_CONTROL_STOP:
            report(SERVICE_STOP_PENDING, 300);
            SetEvent(stopEvent);
            return NO_ERROR;
        case SERVICE_CONTROL_INTERROGATE:
            return NO_ERROR;
        default:
            return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

void WINAPI serviceMain(DWORD, LPWSTR*) {
    statusHandle = RegisterServiceCtrlHandlerExW(L"", control, nullptr);
    if (statusHandle == nullptr) {
        return;
    }
    report(SERVICE_START_PENDING, 1000);
    report(SERVICE_RUNNING, 0);
    WaitForSingleObject(stopEvent, INFINITE);
    // Some work still to do after the stop was accepted: callers must poll with the wait hint.
    Sleep(200);
    report(SERVICE_STOP_PENDING, 300);
    Sleep(200);
    report(SERVICE_STOPPED, 0);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc > 1 && wcscmp(argv[1], L"--idle") == 0) {
        Sleep(INFINITE);
        return 0;
    }
    // How the parent asked the program's first window to show: 0x10000 when it asked at all
    // (STARTF_USESHOWWINDOW), plus the SW_ value it gave.
    if (argc > 1 && wcscmp(argv[1], L"--show-request") == 0) {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        GetStartupInfoW(&startup);
        const bool asked = (startup.dwFlags & STARTF_USESHOWWINDOW) != 0;
        return static_cast<int>((asked ? 0x10000u : 0u) | (asked ? startup.wShowWindow : 0u));
    }
    stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    wchar_t name[] = L"";
    SERVICE_TABLE_ENTRYW table[] = {{name, serviceMain}, {nullptr, nullptr}};
    if (!StartServiceCtrlDispatcherW(table)) {
        return static_cast<int>(GetLastError());
    }
    return 0;
}
