#pragma once

#include <string>

#include "installer/context/task_sink.h"
#include "installer/logging/log_file.h"
#include "installer/tasks/run_state.h"

// The sink of the run's context, for what runs on the window's thread while no task runs (the
// page changes, the result and cabinet pages): no page shows a status or a bar then, so status
// texts go to the log only and progress is dropped; steps go to the step hook and results to the
// run's result code. A task hands its operations itself instead.
class WindowSink : public TaskSink {
public:
    WindowSink(RunState& run, TLogFile& log) : run_(run), log_(log) {}

    void SetStatus(const std::string& text) override { log_.writeLine(text); }
    void SetProgress(int) override {}
    void AddProgress(int) override {}
    void Step(StepCode code) override { run_.reportStep(code); }
    void SetResult(ResultCode code) override { run_.setResult(code); }

private:
    RunState& run_;
    TLogFile& log_;
};
