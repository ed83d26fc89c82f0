#pragma once

#include <string>

#include "installer/context/task_sink.h"
#include "installer/logging/log_file.h"

// A sink for an operation whose status texts no page shows (the search inside the install
// pipeline): status texts go to the log only and progress is dropped; steps and results go on to
// the sink it wraps, so none is lost. Both must outlive it. Threads: those of the wrapped sink.
class StatusToLogSink final : public TaskSink {
public:
    StatusToLogSink(TLogFile& log, TaskSink& next) : log_(log), next_(next) {}

    void SetStatus(const std::string& text) override { log_.writeLine(text); }
    void SetProgress(int) override {}
    void AddProgress(int) override {}
    void Step(StepCode code) override { next_.Step(code); }
    void SetResult(ResultCode code) override { next_.SetResult(code); }

private:
    TLogFile& log_;
    TaskSink& next_;
};
