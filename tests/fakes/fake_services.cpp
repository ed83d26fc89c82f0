/*
 * Implements the service control fake: FakeServices, the FakeManager handles it opens and the
 * FakeService handles those open all share one State by shared_ptr and lock its mutex. Services
 * live in a map by lower-case name; each Entry carries its ServiceScript, whose state field is the
 * live service state, plus counters the handles update. A service is created or added, start and
 * control move its state, queryStatus completes pending transitions a scripted number of queries
 * later, and remove marks it so that it leaves the map once its handles close and its scripted
 * extra opens are used.
 */
#include "tests/fakes/fake_services.h"

#include <map>
#include <mutex>

#include "tests/fakes/ascii_lower.h"

namespace fakes {

using platform::Result;
using platform::ServiceConfig;
using platform::ServiceStatus;
using platform::Status;
namespace svc = platform::svc;

namespace {}  // namespace

struct FakeServices::State {
    struct Entry {
        std::string name;
        ServiceScript script;
        // Queries still to answer with stop pending before the stop completes.
        uint32_t pendingLeft = 0;
        // Set by remove(); the entry stays in the map until release() drops it.
        bool marked = false;
        // How many more openService calls the service allows after remove() before it can leave
        // the map.
        uint32_t opensLeft = 0;  // after the delete
        // Open FakeService handles on this entry.
        uint32_t handles = 0;
        // queryStatus calls, failed ones included.
        uint32_t queries = 0;
    };

    mutable std::mutex mutex;
    // Non-zero: openManager fails with it.
    uint32_t managerError = 0;
    std::map<std::string, std::shared_ptr<Entry>> services;
    std::vector<ServiceControlRecord> controls;
    // These three hold names as the caller passed them, recorded before any check, so failed
    // attempts appear too.
    std::vector<std::string> starts;
    std::vector<std::string> deletes;
    std::vector<std::string> creates;
    std::map<std::string, ServiceScript> createScripts;  // by lower-case name

    std::shared_ptr<Entry> find(const std::string& name) const {
        auto it = services.find(asciiLower(name));
        return it == services.end() ? nullptr : it->second;
    }

    // Caller holds the mutex.
    void release(const std::shared_ptr<Entry>& entry) {
        // The entry leaves the map when its last handle closes, it is marked and its opens after
        // delete are used up. E.g. with opensAfterDelete 1: remove through a handle and close it,
        // and it is still listed; one more open and close, and it is gone. The pointer comparison
        // keeps a service added again under the same name from being erased in place of an old
        // entry.
        if (--entry->handles == 0 && entry->marked && entry->opensLeft == 0) {
            auto it = services.find(asciiLower(entry->name));
            if (it != services.end() && it->second == entry) {
                services.erase(it);
            }
        }
    }
};

namespace {

using Entry = FakeServices::State::Entry;

// Caller holds the mutex.
void changeState(Entry& e, uint32_t state) {
    // A change to the current state is dropped, so onStateChange fires only on a real transition,
    // with the mutex held.
    if (e.script.state == state) {
        return;
    }
    e.script.state = state;
    if (e.script.onStateChange) {
        e.script.onStateChange(state);
    }
}

ServiceStatus statusOf(const Entry& e) {
    ServiceStatus s;
    s.serviceType = svc::kOwnProcess;
    s.currentState = e.script.state;
    // Only a running service reports accepting any control.
    s.controlsAccepted = e.script.state == svc::kStateRunning ? 1u : 0u;
    s.waitHint = e.script.waitHint;
    return s;
}

// A handle on one Entry: construction counts it in handles and destruction releases it, so the
// entry can leave the map only after every handle is gone.
class FakeService : public platform::Service {
public:
    FakeService(std::shared_ptr<FakeServices::State> state, std::shared_ptr<Entry> entry)
        : state_(std::move(state)), entry_(std::move(entry)) {
        ++entry_->handles;  // the caller holds the mutex
    }

    ~FakeService() override {
        std::lock_guard lock(state_->mutex);
        state_->release(entry_);
    }

    // Recorded first. startError wins, then marked for delete, then any state but stopped, pending
    // ones included, answers already running. A start goes straight to running with no
    // start-pending step.
    Status start() override {
        std::lock_guard lock(state_->mutex);
        state_->starts.push_back(entry_->name);
        if (entry_->script.startError != 0) {
            return platform::failure(entry_->script.startError);
        }
        if (entry_->marked) {
            return platform::failure(platform::err::kServiceMarkedForDelete);
        }
        if (entry_->script.state != svc::kStateStopped) {
            return platform::failure(FakeServices::kServiceAlreadyRunning);
        }
        changeState(*entry_, svc::kStateRunning);
        return platform::ok();
    }

    Result<ServiceStatus> control(uint32_t code) override {
        std::lock_guard lock(state_->mutex);
        // Every control code is recorded and may fail with controlError, but only stop changes
        // state; any other code just reports the status.
        state_->controls.push_back({entry_->name, code});
        auto& script = entry_->script;
        if (script.controlError != 0) {
            return platform::failure(script.controlError);
        }
        if (code == svc::kControlStop) {
            if (script.state == svc::kStateStopped) {
                return platform::failure(platform::err::kServiceNotActive);
            }
            if (script.state == svc::kStateStartPending) {
                return platform::failure(FakeServices::kServiceCannotAcceptControl);
            }
            // With stopPendingQueries 2 the first query after this still reports stop pending and
            // the second reports stopped. A stop sent while already stop pending resets the count.
            if (script.neverStops || script.stopPendingQueries > 0) {
                changeState(*entry_, svc::kStateStopPending);
                entry_->pendingLeft = script.stopPendingQueries;
            } else {
                changeState(*entry_, svc::kStateStopped);
            }
        }
        return statusOf(*entry_);
    }

    Result<ServiceStatus> queryStatus() override {
        std::lock_guard lock(state_->mutex);
        // Counted before the queryError check.
        ++entry_->queries;
        auto& script = entry_->script;
        if (script.queryError != 0) {
            return platform::failure(script.queryError);
        }
        // neverStops keeps the service stop pending for every query.
        if (script.state == svc::kStateStopPending && !script.neverStops) {
            if (entry_->pendingLeft > 0) {
                --entry_->pendingLeft;
            }
            if (entry_->pendingLeft == 0) {
                changeState(*entry_, svc::kStateStopped);
            }
        }
        // Start pending comes only from setState or a script's initial state. Its count lives in
        // the script and is used up: startPendingQueries 1 makes the first query switch to running
        // and report running; 0 switches at once.
        if (script.state == svc::kStateStartPending) {
            if (script.startPendingQueries > 0) {
                --script.startPendingQueries;
            }
            if (script.startPendingQueries == 0) {
                changeState(*entry_, svc::kStateRunning);
            }
        }
        return statusOf(*entry_);
    }

    // Service and start type are fixed whatever the script says; queryError fails this as it fails
    // queryStatus.
    Result<ServiceConfig> queryConfig() override {
        std::lock_guard lock(state_->mutex);
        if (entry_->script.queryError != 0) {
            return platform::failure(entry_->script.queryError);
        }
        ServiceConfig c;
        c.serviceType = svc::kOwnProcess;
        c.startType = svc::kAutoStart;
        c.binaryPath = entry_->script.binaryPath;
        c.displayName = entry_->script.displayName;
        // The fixed record plus its wide strings with their zeros, as the SCM counts it.
        c.bytesNeeded =
            static_cast<uint32_t>(36 + 2 * (c.binaryPath.size() + c.displayName.size() + 2));
        // E.g. binaryPath C:\s.exe (8 chars) and displayName S give bytesNeeded 36 + 2 * (8 + 1 +
        // 2) = 58; the lengths are those of the narrow strings.
        return c;
    }

    // Marks only: the entry stays listed and openable until release() erases it. A second remove
    // answers marked for delete.
    Status remove() override {
        std::lock_guard lock(state_->mutex);
        state_->deletes.push_back(entry_->name);
        if (entry_->script.deleteError != 0) {
            return platform::failure(entry_->script.deleteError);
        }
        if (entry_->marked) {
            return platform::failure(platform::err::kServiceMarkedForDelete);
        }
        entry_->marked = true;
        entry_->opensLeft = entry_->script.opensAfterDelete;
        return platform::ok();
    }

private:
    std::shared_ptr<FakeServices::State> state_;
    std::shared_ptr<Entry> entry_;
};

// Holds the State, so the services it opens keep working after the FakeServices is destroyed.
class FakeManager : public platform::ServiceManagerHandle {
public:
    explicit FakeManager(std::shared_ptr<FakeServices::State> state) : state_(std::move(state)) {}

    // The requested access is ignored. A service marked for delete still opens; each such open
    // uses one of its opens after delete.
    Result<std::unique_ptr<platform::Service>> openService(const std::string& name,
                                                           uint32_t) override {
        std::lock_guard lock(state_->mutex);
        auto entry = state_->find(name);
        if (!entry) {
            return platform::failure(platform::err::kServiceDoesNotExist);
        }
        if (entry->script.openError != 0) {
            return platform::failure(entry->script.openError);
        }
        if (entry->marked && entry->opensLeft > 0) {
            --entry->opensLeft;
        }
        return std::unique_ptr<platform::Service>(std::make_unique<FakeService>(state_, entry));
    }

    Result<std::unique_ptr<platform::Service>> createService(const std::string& name,
                                                             const std::string& displayName,
                                                             const std::string& binaryPath,
                                                             uint32_t) override {
        std::lock_guard lock(state_->mutex);
        state_->creates.push_back(name);
        // A name still in the map, even one marked for delete, blocks creation: marked answers
        // marked for delete, otherwise already exists.
        if (auto existing = state_->find(name)) {
            return platform::failure(existing->marked ? platform::err::kServiceMarkedForDelete
                                                      : platform::err::kServiceExists);
        }
        auto entry = std::make_shared<Entry>();
        entry->name = name;
        // The scriptCreated script is copied, not consumed, so every later creation of the name
        // uses it; its state, binary path and display name are overridden below.
        if (auto scripted = state_->createScripts.find(asciiLower(name));
            scripted != state_->createScripts.end()) {
            entry->script = scripted->second;
        }
        entry->script.state = svc::kStateStopped;
        entry->script.binaryPath = binaryPath;
        entry->script.displayName = displayName;
        state_->services[asciiLower(name)] = entry;
        return std::unique_ptr<platform::Service>(std::make_unique<FakeService>(state_, entry));
    }

private:
    std::shared_ptr<FakeServices::State> state_;
};

}  // namespace

FakeServices::FakeServices() : state_(std::make_shared<State>()) {}

FakeServices::~FakeServices() = default;

// Checked only here; a manager already open keeps working after refuseManager.
Result<std::unique_ptr<platform::ServiceManagerHandle>> FakeServices::openManager(uint32_t) {
    std::lock_guard lock(state_->mutex);
    if (state_->managerError != 0) {
        return platform::failure(state_->managerError);
    }
    return std::unique_ptr<platform::ServiceManagerHandle>(std::make_unique<FakeManager>(state_));
}

// Replaces any entry of that name; handles on the old entry keep it alive but it is no longer
// found, and release() leaves the new one alone.
void FakeServices::addService(const std::string& name, ServiceScript script) {
    std::lock_guard lock(state_->mutex);
    auto entry = std::make_shared<State::Entry>();
    entry->name = name;
    entry->script = std::move(script);
    state_->services[asciiLower(name)] = entry;
}

void FakeServices::scriptCreated(const std::string& name, ServiceScript script) {
    std::lock_guard lock(state_->mutex);
    state_->createScripts[asciiLower(name)] = std::move(script);
}

void FakeServices::refuseManager(uint32_t code) {
    std::lock_guard lock(state_->mutex);
    state_->managerError = code;
}

// Unknown names are ignored; a change fires onStateChange as any other does.
void FakeServices::setState(const std::string& name, uint32_t newState) {
    std::lock_guard lock(state_->mutex);
    if (auto entry = state_->find(name)) {
        changeState(*entry, newState);
    }
}

// Still true for a marked service until release() drops it.
bool FakeServices::exists(const std::string& name) const {
    std::lock_guard lock(state_->mutex);
    return state_->find(name) != nullptr;
}

bool FakeServices::markedForDelete(const std::string& name) const {
    std::lock_guard lock(state_->mutex);
    auto entry = state_->find(name);
    return entry && entry->marked;
}

std::optional<uint32_t> FakeServices::state(const std::string& name) const {
    std::lock_guard lock(state_->mutex);
    auto entry = state_->find(name);
    if (!entry) {
        return std::nullopt;
    }
    return entry->script.state;
}

std::vector<ServiceControlRecord> FakeServices::controls() const {
    std::lock_guard lock(state_->mutex);
    return state_->controls;
}

std::vector<std::string> FakeServices::starts() const {
    std::lock_guard lock(state_->mutex);
    return state_->starts;
}

std::vector<std::string> FakeServices::deletes() const {
    std::lock_guard lock(state_->mutex);
    return state_->deletes;
}

std::vector<std::string> FakeServices::creates() const {
    std::lock_guard lock(state_->mutex);
    return state_->creates;
}

// This and openHandles answer 0 for a name not in the map, including one erased after delete, so
// read them before its last handle closes.
uint32_t FakeServices::statusQueries(const std::string& name) const {
    std::lock_guard lock(state_->mutex);
    auto entry = state_->find(name);
    return entry ? entry->queries : 0;
}

uint32_t FakeServices::openHandles(const std::string& name) const {
    std::lock_guard lock(state_->mutex);
    auto entry = state_->find(name);
    return entry ? entry->handles : 0;
}

}  // namespace fakes
