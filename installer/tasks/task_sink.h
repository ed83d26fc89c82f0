#pragma once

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
};
