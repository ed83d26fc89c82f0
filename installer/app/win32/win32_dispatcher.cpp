#include "installer/app/win32/win32_dispatcher.h"

namespace {

constexpr UINT kCallMessage = WM_APP + 1;
const wchar_t* const kClassName = L"VelmoraInstallerDispatcher";

}  // namespace

Win32Dispatcher::Win32Dispatcher() {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = &Win32Dispatcher::windowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kClassName;
    RegisterClassExW(&windowClass);  // a second dispatcher in one process finds it registered
    window_.reset(CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  GetModuleHandleW(nullptr), nullptr));
    if (window_) {
        SetWindowLongPtrW(window_.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
}

Win32Dispatcher::~Win32Dispatcher() = default;

void Win32Dispatcher::synchronize(const std::function<void()>& call) {
    if (!window_) {
        call();  // no window to send to: only the window's thread calls (see ready)
        return;
    }
    // From the window's own thread the message is a direct call.
    SendMessageW(window_.get(), kCallMessage, 0, reinterpret_cast<LPARAM>(&call));
}

void Win32Dispatcher::serveUntil(const std::function<bool()>& finished) {
    while (!finished()) {
        // Sent messages are delivered while the thread looks at its queue.
        MsgWaitForMultipleObjectsEx(0, nullptr, 10, QS_SENDMESSAGE, 0);
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

LRESULT CALLBACK Win32Dispatcher::windowProc(HWND hwnd, UINT message, WPARAM wParam,
                                             LPARAM lParam) {
    if (message != kCallMessage) {
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    auto* self = reinterpret_cast<Win32Dispatcher*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    const auto& call = *reinterpret_cast<const std::function<void()>*>(lParam);
    if (self && self->view_) {
        self->view_->runSynchronized(call);
        return 0;
    }
    // Nothing may unwind through a window procedure; call must not throw in the first place.
    try {
        call();
    } catch (...) {
    }
    return 0;
}
