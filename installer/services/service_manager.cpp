/*
 * Drives one named service through platform::Services handles. The constructor opens the service
 * control manager, and openService opens the service and caches its configuration and status;
 * start, stop and delete then act on that service handle. Failures record their code in lastError
 * through fail, and the public flags scmOpen, serviceOpen and running hold what the latest calls
 * achieved. stopService first waits out a pending start, then sends stop and polls until stopped,
 * both waits sharing one bound measured on the injected clock.
 */
#include "installer/services/service_manager.h"

#include <algorithm>

CServiceManager::CServiceManager(platform::Services& services, platform::Clock& clock,
                                 std::string serviceName, uint32_t stopTimeoutMs)
    : name(std::move(serviceName)), clock_(clock), stopTimeoutMs_(stopTimeoutMs) {
    auto manager = services.openManager(platform::svc::kManagerAllAccess);
    if (manager) {
        scmHandle_ = std::move(manager.value());
        scmOpen = true;
    } else {
        // scmOpen stays false; openService then returns this code, and notOpen reports it as well.
        lastError = manager.code();
    }
}

CServiceManager::~CServiceManager() = default;

platform::Status CServiceManager::fail(uint32_t code) {
    const platform::Status failed = platform::failure(code);
    lastError = failed.code();
    return failed;
}

platform::Status CServiceManager::notOpen() const {
    // Falls back to kNotOpenError when no earlier call recorded a code in lastError.
    return platform::failure(lastError != 0 ? lastError : kNotOpenError);
}

platform::Status CServiceManager::openService() {
    if (!scmOpen) {
        return platform::failure(lastError);  // the SCM's own refusal
    }
    auto opened = scmHandle_->openService(name, platform::svc::kServiceAllAccess);
    // serviceOpen is reset on every call, so a failed reopen marks the service not open even
    // though a handle from an earlier open stays set; this is why start, stop and delete check
    // both.
    serviceOpen = opened.ok();
    if (!serviceOpen) {
        return fail(opened.code());
    }
    serviceHandle_ = std::move(opened.value());
    // Their results are ignored: a failed read leaves config or status as it was and does not
    // touch lastError.
    queryConfig();
    queryStatus();
    return platform::ok();
}

void CServiceManager::closeService() {
    // serviceOpen stays as it was; later calls see the null handle and fail as not open.
    serviceHandle_.reset();
}

platform::Status CServiceManager::startService() {
    if (!serviceOpen || !serviceHandle_) {
        return notOpen();
    }
    const auto started = serviceHandle_->start();
    running = started.ok();
    if (!running) {
        return fail(started.code());
    }
    return platform::ok();
}

platform::Result<platform::ServiceStatus> CServiceManager::waitWhile(uint32_t pendingState,
                                                                     platform::ServiceStatus state,
                                                                     uint64_t start,
                                                                     uint32_t minPauseMs) {
    while (state.currentState == pendingState) {
        // Measured from the one start given to both waits, so the start wait and the stop wait
        // together stay within stopTimeoutMs_.
        const uint64_t waited = clock_.monotonicMs() - start;
        if (waited >= stopTimeoutMs_) {
            return platform::failure(kStopTimedOutError);
        }
        // A service that never gets there must not hold the worker for ever: the last pause is
        // cut to what is left of the bound.
        const uint64_t pause = std::max<uint64_t>(state.waitHint, minPauseMs);
        // With a bound of 60000, no wait hint and minPauseMs 100, the loop sleeps 100 ms per poll;
        // at 59950 ms waited the pause is cut to 50.
        clock_.sleepMs(static_cast<uint32_t>(std::min<uint64_t>(pause, stopTimeoutMs_ - waited)));
        auto polled = serviceHandle_->queryStatus();
        if (!polled) {
            // The query's own status is handed back; the caller records its code through fail.
            return polled.status();
        }
        state = polled.value();
    }
    return state;
}

platform::Status CServiceManager::stopService() {
    if (!serviceOpen || !serviceHandle_) {
        return notOpen();
    }
    auto current = serviceHandle_->queryStatus();
    if (!current) {
        return fail(current.code());
    }
    const uint64_t start = clock_.monotonicMs();
    // A service the system is still starting takes no stop control: its start is waited out.
    auto settled =
        waitWhile(platform::svc::kStateStartPending, current.value(), start, kMinStartPollMs);
    if (!settled) {
        return fail(settled.code());
    }
    if (settled->currentState != platform::svc::kStateRunning) {
        return fail(kNotRunningError);
    }
    auto local = serviceHandle_->control(platform::svc::kControlStop);
    if (!local) {
        return fail(local.code());
    }
    // The status returned by the stop control seeds this wait; with minPauseMs 0, a wait hint of 0
    // polls without sleeping until the bound.
    auto stopped = waitWhile(platform::svc::kStateStopPending, local.value(), start, 0);
    if (!stopped) {
        return fail(stopped.code());
    }
    if (stopped->currentState != platform::svc::kStateStopped) {
        // Neither stopping nor stopped: another program started it again meanwhile.
        return fail(kNotRunningError);
    }
    // running is cleared only on a confirmed stop; every failure path above leaves it unchanged.
    running = false;
    return platform::ok();
}

bool CServiceManager::deleteService() {
    if (!serviceOpen || !serviceHandle_) {
        return false;
    }
    // A refused removal keeps the handle open and leaves lastError unchanged.
    if (!serviceHandle_->remove().ok()) {
        return false;
    }
    closeService();
    return true;
}

bool CServiceManager::queryConfig() {
    if (!scmOpen || !serviceHandle_) {
        return false;
    }
    auto read = serviceHandle_->queryConfig();
    if (!read) {
        return false;
    }
    config = read.value();
    // A read reporting zero bytes still overwrites config but counts as false.
    return config.bytesNeeded > 0;
}

bool CServiceManager::queryStatus() {
    if (!scmOpen) {
        return false;
    }
    if (serviceHandle_) {
        if (auto read = serviceHandle_->queryStatus()) {
            status = read.value();
        }
    }
    // True even when no service handle exists or the query failed; status then keeps its earlier
    // value.
    return scmOpen;
}
