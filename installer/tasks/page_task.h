#pragma once

#include <functional>
#include <memory>

#include "installer/device/device.h"
#include "installer/tasks/task.h"

// A page's own piece of work that may wait on a printer or a server: the result page's printing,
// the error page's log upload, the cabinet registration. It runs like the wizard's tasks, so the
// window's thread never waits for it: the window refuses to close while it runs and waits for it
// when destroyed; its end reaches the window's thread through the dispatcher. Unlike those tasks it
// leaves the run's result code as it stands.
//
// The printer record (null when there was none to hand over) is the task's from construction until
// its Done hands it back; work reports its status texts to the task (the log).
class PageTask final : public Task {
public:
    // work: on the worker thread, with the record and this task as the sink of its reports; it
    // reaches nothing of the window. done: on the window's thread after idle is true again, with
    // the record back.
    PageTask(const TaskHost& host, std::unique_ptr<Device> device,
             std::function<void(Device*, TaskSink&)> work,
             std::function<void(std::unique_ptr<Device>)> done)
        : Task(host, LaunchResult::Kept),
          device_(std::move(device)),
          work_(std::move(work)),
          done_(std::move(done)) {}
    ~PageTask() override { WaitForEnd(); }

protected:
    void Run() override;
    void Done() override;

private:
    std::unique_ptr<Device> device_;
    std::function<void(Device*, TaskSink&)> work_;
    std::function<void(std::unique_ptr<Device>)> done_;
};
