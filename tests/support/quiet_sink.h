#pragma once

#include <string>

#include "installer/context/task_sink.h"

namespace testsupport {

// A sink that shows nothing: status, progress, steps and the result are dropped, for a run that
// measures only what the operation does.
class QuietSink : public TaskSink {
public:
    void SetStatus(const std::string&) override {}
    void SetProgress(int) override {}
    void AddProgress(int) override {}
    void Step(StepCode) override {}
    void SetResult(ResultCode) override {}
};

}  // namespace testsupport
