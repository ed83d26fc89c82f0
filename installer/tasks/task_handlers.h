#pragma once

#include <memory>

#include "installer/device/device.h"
#include "installer/services/printer_search.h"

// Where the tasks' Done hands their results, on the window's thread after the task's Finish. A task
// that used the printer record hands it back here: until then the window has no access to it.
class TaskHandlers {
public:
    virtual ~TaskHandlers() = default;
    virtual void validationFinished() = 0;
    // outcome: how the search ended (its reports are the handler's to make).
    virtual void searchFinished(std::unique_ptr<Device> device, const SearchOutcome& outcome) = 0;
    virtual void installFinished(std::unique_ptr<Device> device) = 0;
    virtual void checkFinished(std::unique_ptr<Device> device) = 0;
};
