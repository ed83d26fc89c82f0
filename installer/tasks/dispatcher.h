#pragma once

#include <functional>

// How a worker thread has the window's thread run something and waits for it (the window's
// SendMessage in the program, a queue the test pumps in tests).
class Dispatcher {
public:
    virtual ~Dispatcher() = default;
    // Runs call on the window's thread and returns once it has run. From the window's thread
    // itself, call runs at once. call must not throw. An exception from here (std::bad_alloc while
    // the call is handed over) means that call has not run and will not.
    virtual void synchronize(const std::function<void()>& call) = 0;
    // On the window's thread: keeps running what workers hand to synchronize until finished()
    // answers true. The window waits so for a worker that may still synchronise (a running task
    // being destroyed), where a plain wait would deadlock.
    virtual void serveUntil(const std::function<bool()>& finished) = 0;
};
