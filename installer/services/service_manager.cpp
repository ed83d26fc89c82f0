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
        lastError = manager.code();
    }
}

CServiceManager::~CServiceManager() = default;

bool CServiceManager::openService() {
    if (!scmOpen) {
        return false;
    }
    auto opened = scmHandle_->openService(name, platform::svc::kServiceAllAccess);
    serviceOpen = opened.ok();
    if (serviceOpen) {
        serviceHandle_ = std::move(opened.value());
        queryConfig();
        queryStatus();
    } else {
        lastError = opened.code();
    }
    return serviceOpen;
}

void CServiceManager::closeService() {
    serviceHandle_.reset();
}

bool CServiceManager::startService() {
    if (!serviceOpen || !serviceHandle_) {
        return false;
    }
    const auto started = serviceHandle_->start();
    running = started.ok();
    if (!running) {
        lastError = started.code();
    }
    return running;
}

bool CServiceManager::stopService() {
    if (!serviceOpen || !serviceHandle_) {
        return false;
    }
    auto current = serviceHandle_->queryStatus();
    if (!current) {
        lastError = current.code();
        return false;
    }
    if (current->currentState != platform::svc::kStateRunning) {
        lastError = kNotRunningError;
        return false;
    }
    auto local = serviceHandle_->control(platform::svc::kControlStop);
    if (!local) {
        lastError = local.code();
        return false;
    }
    const uint64_t start = clock_.monotonicMs();
    platform::ServiceStatus state = local.value();
    while (state.currentState != platform::svc::kStateStopped) {
        const uint64_t waited = clock_.monotonicMs() - start;
        if (waited >= stopTimeoutMs_) {
            lastError = kStopTimedOutError;
            return false;
        }
        // A service that never stops must not hold the worker for ever: the last pause is cut
        // to what is left of the bound.
        clock_.sleepMs(
            static_cast<uint32_t>(std::min<uint64_t>(state.waitHint, stopTimeoutMs_ - waited)));
        auto polled = serviceHandle_->queryStatus();
        if (!polled) {
            lastError = polled.code();
            return false;
        }
        state = polled.value();
    }
    running = false;
    return true;
}

bool CServiceManager::deleteService() {
    if (!serviceOpen || !serviceHandle_) {
        return false;
    }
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
    return scmOpen;
}
