#pragma once

#include <atomic>

#include "installer/device/port_log.h"

// Where a probe that runs on a worker of the parallel scan sends its log entries, and when it
// gives up. Both are the scan's and outlive the probe; none: the run's log, never abandoned.
struct ScanWorker {
    PortLog* log = nullptr;
    // Set once an earlier port has answered: this probe no longer matters.
    std::atomic<bool>* abandon = nullptr;
};
