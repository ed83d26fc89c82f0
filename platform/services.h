#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/result.h"

namespace platform {

namespace svc {
inline constexpr uint32_t kManagerAllAccess = 0xF003F;
inline constexpr uint32_t kServiceAllAccess = 0xF01FF;
inline constexpr uint32_t kControlStop = 1;
inline constexpr uint32_t kStateStopped = 1;
inline constexpr uint32_t kStateStartPending = 2;
inline constexpr uint32_t kStateStopPending = 3;
inline constexpr uint32_t kStateRunning = 4;
inline constexpr uint32_t kOwnProcess = 0x10;
inline constexpr uint32_t kDemandStart = 3;
inline constexpr uint32_t kAutoStart = 2;
}  // namespace svc

// SERVICE_STATUS.
struct ServiceStatus {
    uint32_t serviceType = 0;
    uint32_t currentState = 0;
    uint32_t controlsAccepted = 0;
    uint32_t win32ExitCode = 0;
    uint32_t serviceSpecificExitCode = 0;
    uint32_t checkPoint = 0;
    uint32_t waitHint = 0;
};

// The numeric part of QUERY_SERVICE_CONFIGW.
struct ServiceConfig {
    uint32_t serviceType = 0;
    uint32_t startType = 0;
    uint32_t errorControl = 0;
    uint32_t tagId = 0;
    std::string binaryPath;
    std::string displayName;
    // The size the SCM reported as needed for the whole record.
    uint32_t bytesNeeded = 0;
};

// An open service handle; closed when destroyed.
class Service {
public:
    virtual ~Service() = default;
    virtual Status start() = 0;
    // ControlService: the status the SCM returned with the control.
    virtual Result<ServiceStatus> control(uint32_t code) = 0;
    virtual Result<ServiceStatus> queryStatus() = 0;
    virtual Result<ServiceConfig> queryConfig() = 0;
    virtual Status remove() = 0;
};

// An open service control manager handle; closed when destroyed.
class ServiceManagerHandle {
public:
    virtual ~ServiceManagerHandle() = default;
    virtual Result<std::unique_ptr<Service>> openService(const std::string& name,
                                                         uint32_t access) = 0;
    virtual Result<std::unique_ptr<Service>> createService(const std::string& name,
                                                           const std::string& displayName,
                                                           const std::string& binaryPath,
                                                           uint32_t startType) = 0;
};

class Services {
public:
    virtual ~Services() = default;
    virtual Result<std::unique_ptr<ServiceManagerHandle>> openManager(uint32_t access) = 0;
};

}  // namespace platform
