// The tasks' way to the window's thread under wine: calls from workers run on the thread that made
// the dispatcher, also once the view has gone (the window waiting for a task at the end of the
// run). The view itself needs a display, which the wine tests do not have.
#include "installer/app/win32/win32_dispatcher.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(Win32DispatcherWine, WorkersCallsRunOnTheWindowsThreadAlsoWithoutAView) {
    Win32Dispatcher dispatcher;
    ASSERT_TRUE(dispatcher.ready()) << GetLastError();
    const DWORD windowThread = GetCurrentThreadId();
    // As at the end of the run: the view is gone, a task still reports and hands its result over.
    dispatcher.setView(nullptr);

    std::vector<DWORD> ranOn;  // written on the window's thread only
    std::atomic<bool> workerDone{false};
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i) {
            dispatcher.synchronize([&] { ranOn.push_back(GetCurrentThreadId()); });
        }
        workerDone = true;
    });
    dispatcher.serveUntil([&] { return workerDone.load(); });
    worker.join();
    EXPECT_EQ(ranOn, std::vector<DWORD>(3, windowThread));

    bool ranAtOnce = false;
    dispatcher.synchronize([&] { ranAtOnce = true; });
    EXPECT_TRUE(ranAtOnce) << "from the window's thread a call runs at once";
}

}  // namespace
