#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/services.h"

// One Windows service, by name, through the service control manager. Failures come back as
// false and the Windows code in lastError; nothing throws. Belongs to the thread that made it.
class CServiceManager {
public:
    // lastError of a stop asked of a service that is not running.
    static constexpr uint32_t kNotRunningError = 1341;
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
    // status. Returns serviceOpen; on failure lastError holds the code (1060: no such service).
    bool openService();
    void closeService();
    // Starts the open service; running := success.
    bool startService();
    // Sends stop to a running service and waits, sleeping the service's wait hint between status
    // queries, until it reports stopped (true, running := false). False without sending anything
    // when the service is not open, or not running (lastError 1341); false with the code when the
    // control or a status query fails; false with lastError 1053 when the service has not stopped
    // within the bound (running is left as it was).
    bool stopService();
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
    platform::Clock& clock_;
    uint32_t stopTimeoutMs_;
    std::unique_ptr<platform::ServiceManagerHandle> scmHandle_;
    std::unique_ptr<platform::Service> serviceHandle_;
};
