#include "installer/tasks/page_task.h"

void PageTask::Run() {
    if (device_) {
        device_->task = this;
    }
    work_(device_.get());
}

void PageTask::Done() {
    if (device_) {
        // The device outlives this task: it must not point at it.
        device_->task = nullptr;
    }
    // done_ may destroy this task (a new page task of the window): it is moved out first.
    const auto done = std::move(done_);
    done(std::move(device_));
}
