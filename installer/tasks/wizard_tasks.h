#pragma once

#include <functional>
#include <memory>

#include "installer/context/operation_context.h"
#include "installer/device/device.h"
#include "installer/services/install_operations.h"
#include "installer/tasks/check_device_task.h"
#include "installer/tasks/dispatcher.h"
#include "installer/tasks/find_device_task.h"
#include "installer/tasks/load_firmware_task.h"
#include "installer/tasks/page_task.h"
#include "installer/tasks/run_state.h"
#include "installer/tasks/task_handlers.h"
#include "installer/tasks/task_view.h"
#include "installer/tasks/validate_task.h"
#include "installer/tasks/wizard_pages.h"

// The window's side of the four tasks: which task each page starts, and what each task's
// finished-handler does with the run's state (result code, last step, statistics record) and the
// pages. The window owns one and calls it on its thread only.
//
// It owns the printer record of the run and the last task of each kind. Starting a task hands the
// record to it; the task hands it back with its Done, so while a task runs device() is null and
// nothing on the window's thread can read what the worker writes.
//
// Destroy it before the pages, the dispatcher, the run state and the operations it was given: its
// destruction waits for a running task, whose Done still reaches them.
class WizardTasks : private TaskHandlers {
public:
    // context: the run's context (its sink is the window's); every task reports to itself.
    WizardTasks(const OperationContext& context, Dispatcher& dispatcher, RunState& run,
                WizardPages& pages, InstallOperations& operations);
    ~WizardTasks() override;

    // TabBegin (while lastStep is still 0, which the window checks): a new validation task, step
    // 1, launch. Nothing is bound: nothing on the page shows its progress.
    void startValidation();
    // The next three need the printer record: entered while a task still holds it, they start
    // nothing and show the error page for 254.
    // TabFind: a new search task bound to LabelFind and ProgressBarFind, TimerFind on, launch.
    void startSearch(StatusLabel* label, ProgressBar* bar);
    // TabInstall: a new install task bound to LabCurrentProgress and PBCurrent, launch.
    void startInstall(StatusLabel* label, ProgressBar* bar);
    // TabCheck: a new check task bound to LabelCheck and ProgressBarCheck, TimerCheck on, launch.
    void startCheck(StatusLabel* label, ProgressBar* bar);

    // A page's own work off the window's thread (PageTask): it gets the printer record, which
    // comes back before done runs on the window's thread, and the page task as the sink of its
    // reports. The record may be null in work when a
    // task holds it (a page out of the wizard's order). The previous page task is destroyed first,
    // which waits for it should it still run: the pages keep their buttons disabled meanwhile.
    void startPageTask(std::function<void(Device*, TaskSink&)> work, std::function<void()> done);

    // The printer record while no task holds it (the configuration, result and cabinet pages);
    // null while a task runs with it.
    Device* device() { return device_.get(); }
    // The validation task's Windows record (after its Done).
    const ValidateTask* validateTask() const { return validateTask_.get(); }

private:
    void validationFinished() override;
    void searchFinished(std::unique_ptr<Device> device, const SearchOutcome& outcome) override;
    void installFinished(std::unique_ptr<Device> device) override;
    void checkFinished(std::unique_ptr<Device> device) override;

    // Whether the record is here to hand to a task; otherwise result 254 and its error page.
    bool holdsDevice();
    TaskHost host() const { return TaskHost{context_, dispatcher_, run_}; }
    TaskHandlers& handlers() { return *this; }

    OperationContext context_;
    Dispatcher& dispatcher_;
    RunState& run_;
    WizardPages& pages_;
    InstallOperations& operations_;
    std::unique_ptr<Device> device_;
    // Last: destroyed first, each waiting for its thread while the rest is still here.
    std::unique_ptr<ValidateTask> validateTask_;
    std::unique_ptr<PageTask> pageTask_;
    std::unique_ptr<FindDeviceTask> findTask_;
    std::unique_ptr<LoadFirmwareTask> installTask_;
    std::unique_ptr<CheckDeviceTask> checkTask_;
};
