// The installer's entry: start-up runs, then the window's message loop.
#include <windows.h>

#include <string>

#include "installer/app/guarded_run.h"
#include "installer/app/startup.h"
#include "installer/context/workspace.h"
#include "installer/tasks/exit_code.h"
#include "platform/platform.h"
#include "platform/win32/wide.h"

namespace {

void showFatal(const std::string& text) {
    MessageBoxW(nullptr, platform::win32::toWide(text).c_str(), L"Velmora Installer",
                MB_OK | MB_ICONERROR);
}

int run(ExitCode& exitCode) {
    platform::NativePlatform native;
    platform::Platform& platform = native.platform();
    const Workspace workspace = Workspace::compute(platform.system());

    StartupState state = runStartup(platform, workspace, exitCode);
    // Line errors the serial backend clears go to the log; no port is open after run() ends.
    TLogFile* log = state.log.get();
    platform.serialPorts().setLineErrorLog(
        [log](const std::string& text) { log->writeLine(text); });
    if (state.payload.resourceMissing) {
        showFatal("Программа повреждена: не удаётся прочитать пакет установки (ошибка " +
                  std::to_string(state.payload.errorCode) + ").");
        return exitCode.value() | kUnexpectedFailureExitCode;
    }
    return exitCode.value();
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // Before anything can load a DLL: the installer runs elevated, often from a Downloads folder
    // where anything may lie beside it.
    platform::restrictDllSearch();
    // Outside the body, so that what the steps folded in before a failure still counts. Nothing
    // may escape into the C runtime.
    ExitCode exitCode;
    return runGuarded(
        exitCode, [&] { return run(exitCode); }, showFatal);
}
