#pragma once

#include <memory>
#include <optional>
#include <string>

#include "installer/context/com_port.h"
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
// anew, the service is started again at the end, unless the firmware stage failed while restoring
// a waiting loader or left a loader that answers on the bridge's physical port: the bridge is then
// left stopped (logged), so that the next run reaches the loader. A printer the search page found
// waiting in its loader (device.waitingLoader) is restored there without a second search; the
// bridge is stopped all the same.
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
    // Finds the printer again with the bridge stopped, or takes the loader the search found; true
    // when the bridge service was stopped for the run.
    bool prepare();
    // The stages; false ends the pipeline.
    bool firmwareStage();
    bool restoreStage(const WaitingLoader& loader);
    bool bridgeStage(bool& installed);
    void agentStage();
    void startStoppedBridge(bool firmwareDone);

    TaskHandlers& handlers_;
    std::unique_ptr<Device> device_;
    InstallOperations& operations_;
    // The port of the loader the firmware stage restored, once it began to.
    std::optional<ComPort> restoredFrom_;
};
