#include "installer/tasks/find_device_task.h"

#include "installer/firmware/loader_probe.h"
#include "installer/firmware/loader_restore.h"
#include "installer/services/bridge_loader.h"
#include "installer/services/printer_search.h"

void FindDeviceTask::Run() {
    Step(StepCode::SearchBegin);
    // What searchFinished sees should the search end by an exception.
    outcome_.end = SearchEnd::NotFound;
    outcome_ = searchPrinter(Context(), *device_);
    if (!outcome_.ok()) {
        findWaitingLoader();
    }
    SetResult(ResultCode::Success);
}

void FindDeviceTask::Done() {
    handlers_.searchFinished(std::move(device_), outcome_);
}

void FindDeviceTask::findWaitingLoader() {
    // A loader that answered the search's ENQ is named already; otherwise one may wait behind
    // the bridge, which holds its port, or on a port where it did not answer ENQ.
    if (!device_->waitingLoader) {
        device_->waitingLoader = FindLoaderBehindBridge(Context());
    }
    if (!device_->waitingLoader) {
        device_->waitingLoader = FindWaitingLoader(Context());
    }
    if (device_->waitingLoader && !ImageForLoader(Context(), device_->waitingLoader->deviceType)) {
        Log("No image for loader device type " +
            deviceTypeText(device_->waitingLoader->deviceType) + " on " +
            device_->waitingLoader->port.name());
    }
}
