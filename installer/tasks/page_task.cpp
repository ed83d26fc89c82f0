#include "installer/tasks/page_task.h"

void PageTask::Run() {
    work_(device_.get(), *this);
}

void PageTask::Done() {
    // done_ may destroy this task (a new page task of the window): it is moved out first.
    const auto done = std::move(done_);
    done(std::move(device_));
}
