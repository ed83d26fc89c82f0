#pragma once

#include <memory>

#include "installer/device/device.h"
#include "installer/services/install_operations.h"
#include "installer/tasks/task.h"
#include "installer/tasks/task_handlers.h"

// The install page's task, the install pipeline: finds the printer again with the bridge service
// stopped; when its firmware is not current, rewrites setting 79 and updates the firmware (result 2
// when the printer is not found or the update fails, and the pipeline ends). When no printer
// answers, a printer waiting in its loader is restored with the image of its device type
// (RestoreFromLoader) and the pipeline goes on as for a first install; a loader without an image
// ends it as a printer not found does; installs the bridge
// unless the installed one is current (steps 13 and 14; on failure "installPortRelay false",
// result 4, step 45, and the pipeline ends); updates the agent unless it is current. "-dev"
// installs all three. When the search stopped the bridge service and the bridge was not installed
// anew, the service is started again at the end, whatever ended the pipeline.
class LoadFirmwareTask final : public Task {
public:
    LoadFirmwareTask(const TaskHost& host, TaskHandlers& handlers, std::unique_ptr<Device> device,
                     InstallOperations& operations)
        : Task(host), handlers_(handlers), device_(std::move(device)), operations_(operations) {}
    ~LoadFirmwareTask() override { WaitForEnd(); }

protected:
    void Run() override;
    void Done() override;

private:
    // The stages; false ends the pipeline.
    bool firmwareStage();
    bool restoreStage(const WaitingLoader& loader);
    bool bridgeStage(bool& installed);
    void agentStage();
    void startStoppedBridge();

    TaskHandlers& handlers_;
    std::unique_ptr<Device> device_;
    InstallOperations& operations_;
};
