#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/services.h"

namespace fakes {

// How a scripted service behaves.
struct ServiceScript {
    uint32_t state = platform::svc::kStateRunning;
    // dwWaitHint of every status the service reports.
    uint32_t waitHint = 0;
    // After a stop control: the number of status queries that still report STOP_PENDING before
    // one reports STOPPED. 0: the control's own answer already reports STOPPED.
    uint32_t stopPendingQueries = 0;
    // The service accepts the stop control and then stays STOP_PENDING for ever. Give it a wait
    // hint above 0: a poller that sleeps the hint on a fake clock otherwise never sees time pass.
    bool neverStops = false;
    // A service the system is starting (state START_PENDING): the number of status queries that
    // still report START_PENDING before one reports RUNNING. It takes no stop control meanwhile.
    uint32_t startPendingQueries = 0;
    // Called with the new state whenever the service's state changes (under the fake's lock):
    // where a test makes the service hold a port while it runs, as the bridge does.
    std::function<void(uint32_t state)> onStateChange;
    // Windows error codes of refused calls; 0 lets the call succeed.
    uint32_t openError = 0;
    uint32_t startError = 0;
    uint32_t controlError = 0;
    uint32_t queryError = 0;
    uint32_t deleteError = 0;
    // After the delete and the close of its last handle, the registration still opens this many
    // times before it vanishes, as one whose process is still ending does.
    uint32_t opensAfterDelete = 0;
    std::string binaryPath;
    std::string displayName;
};

struct ServiceControlRecord {
    std::string service;
    uint32_t code = 0;
};

// A scripted service control manager. Services are added by name (letter case ignored, as the
// SCM does); every start, control and delete is recorded. Delete marks a service for deletion;
// it vanishes when its last handle closes, as on Windows. Thread-safe.
class FakeServices : public platform::Services {
public:
    static constexpr uint32_t kServiceAlreadyRunning = 1056;
    // ERROR_SERVICE_CANNOT_ACCEPT_CTRL: a stop sent to a service still starting.
    static constexpr uint32_t kServiceCannotAcceptControl = 1061;

    FakeServices();
    ~FakeServices() override;

    platform::Result<std::unique_ptr<platform::ServiceManagerHandle>> openManager(
        uint32_t access) override;

    void addService(const std::string& name, ServiceScript script = {});
    // A service that a program creates later behaves as scripted (it is created stopped; the
    // script's binary path and display name give way to the created ones).
    void scriptCreated(const std::string& name, ServiceScript script);
    // The manager itself refuses to open (0 lets it open again).
    void refuseManager(uint32_t code);
    // Changes the state of a service from outside, as another program would.
    void setState(const std::string& name, uint32_t state);

    bool exists(const std::string& name) const;
    bool markedForDelete(const std::string& name) const;
    // The current state, none when the service does not exist.
    std::optional<uint32_t> state(const std::string& name) const;
    std::vector<ServiceControlRecord> controls() const;
    std::vector<std::string> starts() const;
    std::vector<std::string> deletes() const;
    std::vector<std::string> creates() const;
    // Status queries made on the service (QueryServiceStatus), controls excluded.
    uint32_t statusQueries(const std::string& name) const;
    uint32_t openHandles(const std::string& name) const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace fakes
