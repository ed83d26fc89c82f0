#pragma once

#include <cstdint>
#include <memory>

#include "installer/device/device.h"
#include "installer/tasks/task.h"
#include "installer/tasks/task_handlers.h"

// The check page's task: does the bridge deliver the printer to the cash software? After
// "Перезапуск службы PortRelay" and step 38 it identifies the printer (ENQ, model, version)
// through the bridge's cash-side port ("virtual_port_out=" of the bridge settings, read anew for
// every try) every two seconds: step 17 and result 0 as soon as it answers; result 4 and a log line
// when it has not answered within the checkAnswerTimeoutMs setting. Afterwards the device
// describes the printer as reached through that port.
class CheckDeviceTask final : public Task {
public:
    static constexpr uint32_t kProbeIntervalMs = 2000;

    CheckDeviceTask(const TaskHost& host, TaskHandlers& handlers, std::unique_ptr<Device> device)
        : Task(host), handlers_(handlers), device_(std::move(device)) {}
    ~CheckDeviceTask() override { WaitForEnd(); }

protected:
    void Run() override;
    void Done() override;

private:
    TaskHandlers& handlers_;
    std::unique_ptr<Device> device_;
};
