#include "installer/app/win32/single_instance.h"

namespace {

// Global: one installer per computer, also across the sessions of several users.
const wchar_t* const kMutexName = L"Global\\VelmoraInstaller.SingleInstance";
const wchar_t* const kWindowClass = L"VelmoraInstallerWindow";

}  // namespace

SingleInstance::SingleInstance() {
    mutex_ = CreateMutexW(nullptr, FALSE, kMutexName);
    // Taken by another installer: it exists already. A mutex that cannot be made at all does not
    // stop the installer.
    first_ = !(mutex_ && GetLastError() == ERROR_ALREADY_EXISTS) &&
             !(!mutex_ && GetLastError() == ERROR_ACCESS_DENIED);
}

SingleInstance::~SingleInstance() {
    if (mutex_) {
        CloseHandle(mutex_);
    }
}

bool SingleInstance::activateRunning() {
    HWND window = FindWindowW(kWindowClass, nullptr);
    if (!window) {
        return false;
    }
    if (IsIconic(window)) {
        ShowWindow(window, SW_RESTORE);
    }
    SetForegroundWindow(window);
    return true;
}
