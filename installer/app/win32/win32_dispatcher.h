#pragma once

#include <windows.h>

#include "installer/app/win32/main_view.h"
#include "installer/tasks/dispatcher.h"
#include "platform/win32/win32_handles.h"

// The tasks' way to the window's thread: a message sent to a message-only window of that thread,
// which runs the call there and then has the view, while one is set, render the model again.
// serveUntil keeps taking such messages while the window's thread waits.
//
// The calls reach the window's thread whether or not the view exists: before it is made, while it
// is shown, and after it is gone (a task still running while the window that owns it waits for
// it). The view is set and cleared on that same thread, so clearing it once the view's message
// loop has ended is safe against calls that tasks are still sending.
class Win32Dispatcher : public Dispatcher {
public:
    // On the window's thread: the thread whose calls it serves from then on.
    Win32Dispatcher();
    ~Win32Dispatcher() override;
    Win32Dispatcher(const Win32Dispatcher&) = delete;
    Win32Dispatcher& operator=(const Win32Dispatcher&) = delete;

    // False when the message-only window could not be made (GetLastError tells why); nothing may
    // call synchronize then but the window's thread itself.
    bool ready() const { return window_.valid(); }
    // Window's thread: the view that renders each call's effect; null: none.
    void setView(MainView* view) { view_ = view; }

    void synchronize(const std::function<void()>& call) override;
    void serveUntil(const std::function<bool()>& finished) override;

private:
    struct WindowTraits {
        static HWND none() { return nullptr; }
        static bool valid(HWND h) { return h != nullptr; }
        static void close(HWND h) { DestroyWindow(h); }
    };
    static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    platform::win32::UniqueHandle<HWND, WindowTraits> window_;
    MainView* view_ = nullptr;  // the window's thread only
};
