/*
 * Drives the wizard's tasks from the window's thread. Each start method builds a fresh task, moves
 * the single printer record into it and launches it; each finished-handler takes the record back,
 * reports a step and picks the next page or the error page from the run's result code. The record
 * sits in device_ only between tasks, so holdsDevice guards every start that needs it. Destruction
 * resets the task pointers first, so a running task's Done still finds this object and its
 * references whole.
 */
#include "installer/tasks/wizard_tasks.h"

#include "installer/firmware/loader_restore.h"
#include "installer/tasks/outcome_reports.h"

// The record exists from construction on, so the first search has one to take.
WizardTasks::WizardTasks(const OperationContext& context, Dispatcher& dispatcher, RunState& run,
                         WizardPages& pages, InstallOperations& operations)
    : context_(context),
      dispatcher_(dispatcher),
      run_(run),
      pages_(pages),
      operations_(operations),
      device_(std::make_unique<Device>(context)) {}

WizardTasks::~WizardTasks() {
    // A running task's Done calls back into this object: wait for it while everything is whole.
    pageTask_.reset();
    checkTask_.reset();
    installTask_.reset();
    findTask_.reset();
    validateTask_.reset();
}

// device_ is null only while a task holds the record, since each start below moves it out and each
// handler moves it back.
bool WizardTasks::holdsDevice() {
    if (device_) {
        return true;
    }
    // Only a page entered out of the wizard's order gets here: a task still has the record.
    context_.Log("Страница открыта, пока устройство занято задачей");
    run_.setResult(ResultCode::UnexpectedState);
    pages_.showError(code(ResultCode::UnexpectedState));
    return false;
}

void WizardTasks::startValidation() {
    // Resetting first makes the old task end, and its Done run, before the new one exists.
    validateTask_.reset();
    validateTask_ = std::make_unique<ValidateTask>(host(), handlers());
    // The step is reported on the window's thread before the worker starts.
    run_.reportStep(StepCode::OsCheck);
    validateTask_->Launch();
}

void WizardTasks::startSearch(StatusLabel* label, ProgressBar* bar) {
    if (!holdsDevice()) {
        return;
    }
    findTask_.reset();
    // From here device_ is null until searchFinished hands the record back.
    findTask_ = std::make_unique<FindDeviceTask>(host(), handlers(), std::move(device_));
    findTask_->Bind(label, bar);
    // The timer is turned on before the launch so the bar creeps from the start; searchFinished
    // turns it off.
    pages_.enableFindTimer(true);
    findTask_->Launch();
}

void WizardTasks::startInstall(StatusLabel* label, ProgressBar* bar) {
    if (!holdsDevice()) {
        return;
    }
    installTask_.reset();
    installTask_ =
        std::make_unique<LoadFirmwareTask>(host(), handlers(), std::move(device_), operations_);
    installTask_->Bind(label, bar);
    installTask_->Launch();
}

void WizardTasks::startCheck(StatusLabel* label, ProgressBar* bar) {
    if (!holdsDevice()) {
        return;
    }
    checkTask_.reset();
    checkTask_ = std::make_unique<CheckDeviceTask>(host(), handlers(), std::move(device_));
    checkTask_->Bind(label, bar);
    pages_.enableCheckTimer(true);
    checkTask_->Launch();
}

// No holdsDevice check here: device_ may be handed over null, which the work must accept.
void WizardTasks::startPageTask(std::function<void(Device*, TaskSink&)> work,
                                std::function<void()> done) {
    // Resetting first means the previous page task has ended before device_ is moved out below.
    pageTask_.reset();
    pageTask_ =
        std::make_unique<PageTask>(host(), std::move(device_), std::move(work),
                                   [this, done = std::move(done)](std::unique_ptr<Device> device) {
                                       // A null record leaves device_ as it is, so a record handed
                                       // back in the meantime is not overwritten.
                                       if (device) {
                                           device_ = std::move(device);
                                       }
                                       done();
                                   });
    pageTask_->Launch();
}

void WizardTasks::validationFinished() {
    const uint32_t result = run_.resultCode();
    if (result == 0) {
        run_.reportStep(StepCode::OsCheckSucceeded);
    } else {
        // The error page is shown before the failed step is reported.
        pages_.showError(result);
        run_.reportStep(StepCode::OsCheckFailed);
    }
    // Called on success and failure alike.
    pages_.validationDone();
}

void WizardTasks::searchFinished(std::unique_ptr<Device> device, const SearchOutcome& outcome) {
    device_ = std::move(device);
    pages_.enableFindTimer(false);
    // A printer not found but waiting in its loader, with an image for its type, counts as found
    // but unidentified and skips reportOutcome.
    if (!device_->found && device_->waitingLoader &&
        ImageForLoader(context_, device_->waitingLoader->deviceType)) {
        // A printer left in its loader: found, its model unknown until it is restored.
        run_.reportStep(StepCode::SearchUnidentified);
        const uint32_t result = run_.resultCode();
        if (result == 0) {
            pages_.selectPage(Page::TabConfig);
        } else {
            pages_.showError(result);
        }
        return;
    }
    // The window's context: steps to the step hook, the result to the run's result code.
    (void)reportOutcome(context_, outcome);
    if (!device_->found) {
        // The error page names the ports another program holds, from the record.
        pages_.showError(run_.resultCode());
        return;
    }
    // An unknown model takes precedence: with both bits set the step is SearchUnidentified and no
    // device is recorded.
    const uint8_t bits = device_->StateBits();
    if (bits & device_state::kUnknownModel) {
        // A printer without a model, the PPP firmware variant among them.
        run_.reportStep(StepCode::SearchUnidentified);
    } else if (bits & device_state::kComFirmware) {
        run_.reportStep(StepCode::SearchFoundCom);
        run_.recordDevice(device_->DisplayName(), device_->VersionText());
    } else {
        run_.reportStep(StepCode::SearchFoundPpp);
        run_.recordDevice(device_->DisplayName(), device_->VersionText());
    }
    // Read only now, after reportOutcome and the steps above.
    const uint32_t result = run_.resultCode();
    if (result == 0) {
        pages_.selectPage(Page::TabConfig);
    } else {
        pages_.showError(result);
    }
}

void WizardTasks::installFinished(std::unique_ptr<Device> device) {
    // The record comes back before the page is chosen, so the next page can read it.
    device_ = std::move(device);
    const uint32_t result = run_.resultCode();
    if (result != 0) {
        pages_.showError(result);
    } else {
        pages_.selectPage(Page::TabCheck);
    }
}

void WizardTasks::checkFinished(std::unique_ptr<Device> device) {
    device_ = std::move(device);
    // The timer goes off before either page is shown.
    pages_.enableCheckTimer(false);
    const uint32_t result = run_.resultCode();
    if (result != 0) {
        pages_.showError(result);
    } else {
        pages_.selectPage(Page::TabFinish);
    }
}
