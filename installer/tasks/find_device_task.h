#pragma once

#include <memory>

#include "installer/device/device.h"
#include "installer/tasks/task.h"
#include "installer/tasks/task_handlers.h"

// The search page's task: step 4, then searchPrinter with its status texts on the page, result
// 0. When no printer answered and no port answered as a loader, the installed bridge's physical
// port is probed with the bridge stopped (FindLoaderBehindBridge), then every port
// (FindWaitingLoader); the device names the loader in waitingLoader; a loader whose device type no
// shipped image has is logged. The device is the task's from construction until Done hands it,
// with the search's outcome, to searchFinished.
class FindDeviceTask final : public Task {
public:
    FindDeviceTask(const TaskHost& host, TaskHandlers& handlers, std::unique_ptr<Device> device)
        : Task(host), handlers_(handlers), device_(std::move(device)) {}
    ~FindDeviceTask() override { WaitForEnd(); }

protected:
    void Run() override;
    void Done() override;

private:
    void findWaitingLoader();

    TaskHandlers& handlers_;
    std::unique_ptr<Device> device_;
    SearchOutcome outcome_;
};
