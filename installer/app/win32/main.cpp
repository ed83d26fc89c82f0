// The installer's entry: start-up runs, then the window's message loop.
#include <windows.h>

#include <exception>
#include <string>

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

int run() {
    platform::NativePlatform native;
    platform::Platform& platform = native.platform();
    const Workspace workspace = Workspace::compute(platform.system());
    ExitCode exitCode;

    StartupState state = runStartup(platform, workspace, exitCode);
    if (state.payload.resourceMissing) {
        showFatal("Программа повреждена: не удаётся прочитать пакет установки (ошибка " +
                  std::to_string(state.payload.errorCode) + ").");
        return 1;
    }
    return exitCode.value();
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // Nothing may escape into the C runtime: show it the way the platform shows failures.
    try {
        return run();
    } catch (const std::exception& e) {
        showFatal(e.what());
    } catch (...) {
        showFatal("Непредвиденная ошибка.");
    }
    return 1;
}
