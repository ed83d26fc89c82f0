#pragma once

#include <cstdint>
#include <string>

#include "installer/context/result_code.h"
#include "installer/context/step_code.h"

// Where an operation reports what it is doing and what it came to: the status text (shown on the
// task's page and written to the log), the progress position out of 100, the installation steps
// and the result code. Every call is pure virtual, so a sink has to decide what each report
// means: none can lose a step or a failure by forgetting it.
//
// Threads: a task's operations call from the task's worker thread; each call returns once the
// report has been taken (status and progress: the page has been updated; a step: it has been
// reported to the hub or dropped, see RunState).
class TaskSink {
public:
    virtual ~TaskSink() = default;
    virtual void SetStatus(const std::string& text) = 0;
    virtual void SetProgress(int value) = 0;
    virtual void AddProgress(int delta) = 0;
    // Reports an installation step through the window's step hook, from the calling thread.
    virtual void Step(StepCode code) = 0;
    // Writes the window's result code.
    virtual void SetResult(ResultCode code) = 0;
};
