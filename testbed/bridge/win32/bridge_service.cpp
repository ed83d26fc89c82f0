/*
 * Runs the bridge as a Windows service whose only work is a child runtime process.
 * runBridgeService creates the stop event and hands the thread to the dispatcher, which calls
 * serviceMain. serviceMain registers control, whose stop or shutdown sets that event. runService
 * then starts the runtime and waits for the event or for the runtime to end. All of them share one
 * ServiceState, and report is their one way to tell the service control manager their state.
 */
#include "testbed/bridge/win32/bridge_service.h"

#include <windows.h>

#include <atomic>
#include <string>

#include "platform/win32/wide.h"
#include "platform/win32/win32_handles.h"
#include "testbed/win32/program_support.h"

namespace bridge {

namespace {

using platform::win32::toWide;
using platform::win32::UniqueKernelHandle;

// The runtime ends at once when terminated; the stop reports progress in these steps while it
// waits, at most kRuntimeEndSteps times.
constexpr DWORD kStopStepMs = 500;
// With 500 ms steps, a stop waits for the terminated runtime about ten seconds at most.
constexpr int kRuntimeEndSteps = 20;

// What the control handler and the service's main share; one service per process.
struct ServiceState {
    SERVICE_STATUS_HANDLE statusHandle = nullptr;
    // Manual-reset event set by control; runService waits on it together with the runtime.
    UniqueKernelHandle stopRequested;
    std::atomic<DWORD> checkPoint{0};  // the control handler reports from its own thread
};

ServiceState& serviceState() {
    // A function-local static, so the handler, serviceMain and runBridgeService all reach the same
    // state.
    static ServiceState state;
    return state;
}

void report(DWORD state, DWORD waitHint, DWORD exitCode = 0) {
    ServiceState& service = serviceState();
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    // Stop and shutdown are accepted only while running; every pending or stopped report clears
    // them.
    status.dwControlsAccepted =
        state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
    if (exitCode != 0) {
        status.dwWin32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
        status.dwServiceSpecificExitCode = exitCode;
    }
    const bool settled = state == SERVICE_RUNNING || state == SERVICE_STOPPED;
    // Each pending report carries a checkpoint one higher than the last, whichever thread sends
    // it; running and stopped send 0.
    status.dwCheckPoint = settled ? 0 : ++service.checkPoint;
    status.dwWaitHint = waitHint;
    SetServiceStatus(service.statusHandle, &status);
}

DWORD WINAPI control(DWORD code, DWORD, void*, void*) {
    switch (code) {
        case SERVICE_CONTROL_STOP:
        case SERVICE_CONTROL_SHUTDOWN:
            // The stop-pending report goes out before the event is set, so it always precedes
            // runService's stopped report.
            report(SERVICE_STOP_PENDING, 2 * kStopStepMs);
            SetEvent(serviceState().stopRequested.get());
            return NO_ERROR;
        case SERVICE_CONTROL_INTERROGATE:
            return NO_ERROR;
        default:
            return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

// The runtime's process, or 0 with the error in `error`.
UniqueKernelHandle startRuntime(DWORD& error) {
    const std::wstring folder = toWide(testbed::programFolder());
    const std::wstring runtime = folder + L"\\jre\\bin\\javaw.exe";
    std::wstring commandLine = L"\"" + runtime + L"\" -jar \"" + folder + L"\\PortRelay.jar\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // The runtime runs in the program folder without a console window. CreateProcessW needs a
    // writable command line, hence commandLine.data().
    if (!CreateProcessW(runtime.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW, nullptr, folder.c_str(), &startup, &process)) {
        error = GetLastError();
        return UniqueKernelHandle();
    }
    // The thread handle is not needed and is closed when this local goes; only the process handle
    // is returned.
    const UniqueKernelHandle thread(process.hThread);
    return UniqueKernelHandle(process.hProcess);
}

void runService() {
    ServiceState& service = serviceState();
    report(SERVICE_START_PENDING, 5000);
    DWORD error = 0;
    UniqueKernelHandle runtime = startRuntime(error);
    if (!runtime) {
        report(SERVICE_STOPPED, 0, error);
        return;
    }
    report(SERVICE_RUNNING, 0);
    const HANDLE waits[] = {service.stopRequested.get(), runtime.get()};
    // Index 1 means the runtime ended by itself. When both handles are signalled, the lower index
    // wins, so a requested stop takes precedence.
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
        DWORD exitCode = ERROR_PROCESS_ABORTED;
        // A runtime that ended with 0 still stopped unasked, so it is reported as
        // ERROR_PROCESS_ABORTED. Any other exit code is passed on as the service's own code.
        if (GetExitCodeProcess(runtime.get(), &exitCode) && exitCode == 0) {
            exitCode = ERROR_PROCESS_ABORTED;
        }
        report(SERVICE_STOPPED, 0, exitCode);
        return;
    }
    // The runtime holds the ports until its process is gone.
    TerminateProcess(runtime.get(), 0);
    // Each 500 ms step in which the process is still there renews the stop-pending report. After
    // twenty steps, stopped is reported regardless.
    for (int step = 0; step < kRuntimeEndSteps; ++step) {
        if (WaitForSingleObject(runtime.get(), kStopStepMs) != WAIT_TIMEOUT) {
            break;
        }
        report(SERVICE_STOP_PENDING, 2 * kStopStepMs);
    }
    report(SERVICE_STOPPED, 0);
}

void WINAPI serviceMain(DWORD, LPWSTR*) {
    ServiceState& service = serviceState();
    service.statusHandle = RegisterServiceCtrlHandlerExW(L"PortRelay", control, nullptr);
    if (service.statusHandle == nullptr) {
        return;
    }
    try {
        runService();
    } catch (...) {
        report(SERVICE_STOPPED, 0, ERROR_NOT_ENOUGH_MEMORY);
    }
}

}  // namespace

uint32_t runBridgeService() {
    serviceState().stopRequested.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!serviceState().stopRequested) {
        return GetLastError();
    }
    // The dispatcher table takes a non-const name, so the literal is copied into a local array.
    wchar_t name[] = L"PortRelay";
    SERVICE_TABLE_ENTRYW table[] = {{name, serviceMain}, {nullptr, nullptr}};
    // StartServiceCtrlDispatcherW returns only after the service has stopped.
    if (!StartServiceCtrlDispatcherW(table)) {
        return GetLastError();
    }
    return 0;
}

}  // namespace bridge
