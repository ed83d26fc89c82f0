#pragma once

#include <windows.h>

#include "installer/app/win32/main_view.h"
#include "installer/tasks/dispatcher.h"

// The tasks' way to the window's thread: a message sent to the window, which runs the call and
// renders the model again. serveUntil keeps taking such messages while the window's thread waits.
class Win32Dispatcher : public Dispatcher {
public:
    // The view whose window receives the calls, once it exists; before that nothing may call.
    void setView(MainView* view) { view_ = view; }
    void synchronize(const std::function<void()>& call) override;
    void serveUntil(const std::function<bool()>& finished) override;

private:
    MainView* view_ = nullptr;
};
