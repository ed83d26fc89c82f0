#pragma once

#include <cstdint>
#include <string>

// Where an operation running inside a task reports what it is doing: the status text (shown on
// the task's page and written to the log) and the progress position out of 100. Calls come from
// the task's worker thread and return once the page has been updated.
class TaskSink {
public:
    virtual ~TaskSink() = default;
    virtual void SetStatus(const std::string& text) = 0;
    virtual void SetProgress(int value) = 0;
    virtual void AddProgress(int delta) = 0;
    // Reports an installation step through the window's step hook, from the calling thread. A sink
    // that only shows status and progress (a page of the search) ignores it.
    virtual void Step(uint32_t /*code*/) {}
    // Writes the window's result code. A sink that only shows status and progress ignores it.
    virtual void SetResult(uint32_t /*code*/) {}
};
