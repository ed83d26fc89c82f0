#include "installer/tasks/find_device_task.h"

void FindDeviceTask::Run() {
    Step(StepCode::SearchBegin);
    device_->task = this;
    device_->FindDevice();
    SetResult(ResultCode::Success);
}

void FindDeviceTask::Done() {
    // The device outlives this task: it must not point at it.
    device_->task = nullptr;
    handlers_.searchFinished(std::move(device_));
}
