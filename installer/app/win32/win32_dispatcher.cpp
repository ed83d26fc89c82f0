#include "installer/app/win32/win32_dispatcher.h"

void Win32Dispatcher::synchronize(const std::function<void()>& call) {
    if (view_ == nullptr) {
        call();  // before the window: only the window's thread runs
        return;
    }
    view_->synchronize(call);
}

void Win32Dispatcher::serveUntil(const std::function<bool()>& finished) {
    while (!finished()) {
        // Sent messages are delivered while the thread looks at its queue.
        MsgWaitForMultipleObjectsEx(0, nullptr, 10, QS_SENDMESSAGE, 0);
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}
