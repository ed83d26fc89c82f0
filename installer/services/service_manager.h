#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/result.h"
#include "platform/services.h"

// One Windows service, by name, through the service control manager. Opening, starting and
// stopping return the Windows code of a failure as their value (and keep it in lastError, as the
// other calls do); nothing throws. Belongs to the thread that made it.
class CServiceManager {
public:
    // lastError of a stop asked of a service that is not running.
    static constexpr uint32_t kNotRunningError = 1341;
    // The code of a start or stop asked of a service that is not open.
    static constexpr uint32_t kNotOpenError = 6;  // ERROR_INVALID_HANDLE
    // lastError of a stop that ran out of its bound while the service still had not stopped.
    static constexpr uint32_t kStopTimedOutError = 1053;  // ERROR_SERVICE_REQUEST_TIMEOUT

    // Opens the SCM with full access; scmOpen tells whether it did, lastError why not.
    // stopTimeoutMs bounds how long stopService waits for the service to report stopped.
    CServiceManager(platform::Services& services, platform::Clock& clock, std::string serviceName,
                    uint32_t stopTimeoutMs);
    virtual ~CServiceManager();
    CServiceManager(const CServiceManager&) = delete;
    CServiceManager& operator=(const CServiceManager&) = delete;

    // With the SCM open: opens the service with full access, then reads its configuration and
    // status. Ok when serviceOpen; otherwise the code (1060: no such service; the SCM's own code
    // when it did not open).
    platform::Status openService();
    void closeService();
    // Starts the open service; running := success. The code of a refused start (of a service
    // that is not open: see notOpen).
    platform::Status startService();
    // Sends stop to a running service and waits, sleeping the service's wait hint between status
    // queries, until it reports stopped (ok, running := false). A service still starting
    // (START_PENDING, as one the system starts at boot) is waited for first, within the same
    // bound, and then stopped as a running one. Fails without sending anything when the service
    // is not open (the open's code, see notOpen), or not running nor starting (1341); with the code
    // when the control or a status query fails; with 1053 when the service has not stopped (or not
    // ended its start) within the bound (running is left as it was).
    platform::Status stopService();
    // Marks the open service for deletion and closes its handle; a second call fails.
    // lastError is not changed.
    bool deleteService();
    // Reads the configuration; true when the SCM reports a record size above zero.
    bool queryConfig();
    // Reads the status into status; returns scmOpen.
    bool queryStatus();

    const std::string name;
    uint32_t lastError = 0;
    bool scmOpen = false;
    bool serviceOpen = false;
    bool running = false;
    platform::ServiceConfig config;
    platform::ServiceStatus status;

private:
    // A start or stop of a service that did not open: the code of the open that failed, or
    // kNotOpenError.
    platform::Status notOpen() const;
    // Records a failure's code in lastError and returns it.
    platform::Status fail(uint32_t code);
    // Polls the status until it is no longer pendingState or the bound from start has passed,
    // sleeping the wait hint (at least minPauseMs) between queries; the last status read, or the
    // failure of a query (1053 at the bound).
    platform::Result<platform::ServiceStatus> waitWhile(uint32_t pendingState,
                                                        platform::ServiceStatus state,
                                                        uint64_t start, uint32_t minPauseMs);
    // A starting service often gives no wait hint: it is polled no faster than this.
    static constexpr uint32_t kMinStartPollMs = 100;

    platform::Clock& clock_;
    uint32_t stopTimeoutMs_;
    std::unique_ptr<platform::ServiceManagerHandle> scmHandle_;
    std::unique_ptr<platform::Service> serviceHandle_;
};
