/*
 * Drives service registration through the platform::Services interface and bounds every wait by
 * polling the injected clock. waitWhile is the shared poll loop, and stopOpen stops an
 * already-open service through it. withExistingService opens a service by name and treats a
 * missing one as success before running its action. installService removes its own registration
 * again when the service does not reach running. removeService stops and deletes, then polls until
 * the name no longer opens. serviceCommandLine builds the command line that installService
 * registers.
 */
#include "testbed/bridge/service_setup.h"

#include <memory>

namespace bridge {

namespace {

// Interval between status queries; a wait can end up to about one interval past its bound.
constexpr uint32_t kPollMs = 100;
// SERVICE_STATUS.dwWin32ExitCode when the service's own code is in dwServiceSpecificExitCode.
constexpr uint32_t kServiceSpecificError = 1066;

// Polls until the service leaves the pending state `pending`; its last status, or the failure.
platform::Result<platform::ServiceStatus> waitWhile(platform::Service& service,
                                                    platform::Clock& clock, uint32_t pending,
                                                    uint32_t waitMs) {
    // The deadline is fixed before the first query, so waitMs bounds the whole wait, not each
    // poll. With waitMs 0 the status is still queried once, and a pending state then gives
    // kTimeout at once.
    const uint64_t end = clock.monotonicMs() + waitMs;
    for (;;) {
        auto status = service.queryStatus();
        // Any state other than the pending one ends the wait, including stopped while
        // start-pending; callers judge the state they get back.
        if (!status || status->currentState != pending) {
            return status;
        }
        if (clock.monotonicMs() >= end) {
            return platform::failure(platform::err::kTimeout);
        }
        clock.sleepMs(kPollMs);
    }
}

uint32_t exitCodeOf(const platform::ServiceStatus& status) {
    // A service that ended with its own code reports 1066, with the code in a separate field, and
    // that code is returned. A stop with no code at all still yields kGenFailure, so a failed
    // start never turns into success.
    if (status.win32ExitCode == kServiceSpecificError && status.serviceSpecificExitCode != 0) {
        return status.serviceSpecificExitCode;
    }
    return status.win32ExitCode != 0 ? status.win32ExitCode : platform::err::kGenFailure;
}

platform::Status stopOpen(platform::Service& service, platform::Clock& clock, uint32_t waitMs) {
    auto status = service.queryStatus();
    if (!status) {
        return status.status();
    }
    if (status->currentState == platform::svc::kStateStopped) {
        return platform::ok();
    }
    // A service already stop-pending gets no second stop and is only waited on. A "not active"
    // answer is ignored because the service may have stopped between the query and the control;
    // the wait then sees its state.
    if (status->currentState != platform::svc::kStateStopPending) {
        auto answer = service.control(platform::svc::kControlStop);
        if (!answer && answer.code() != platform::err::kServiceNotActive) {
            return answer.status();
        }
    }
    auto last = waitWhile(service, clock, platform::svc::kStateStopPending, waitMs);
    if (!last) {
        return last.status();
    }
    // The wait ended on a state other than stopped, e.g. running again; that is reported as
    // kServiceCannotAcceptCtrl.
    return last->currentState == platform::svc::kStateStopped
               ? platform::ok()
               : platform::failure(platform::err::kServiceCannotAcceptCtrl);
}

// Runs action on the service of that name; a service that does not exist needs nothing done.
template <typename Action>
platform::Status withExistingService(platform::Services& services, const std::string& name,
                                     Action action) {
    auto manager = services.openManager(platform::svc::kManagerAllAccess);
    if (!manager) {
        return manager.status();
    }
    auto service = (*manager)->openService(name, platform::svc::kServiceAllAccess);
    if (!service) {
        // Only "does not exist" counts as success; any other open failure is returned.
        return service.code() == platform::err::kServiceDoesNotExist ? platform::ok()
                                                                     : service.status();
    }
    return action(**service);
}

}  // namespace

platform::Status installService(platform::Services& services, platform::Clock& clock,
                                const std::string& name, const std::string& commandLine,
                                uint32_t waitMs) {
    auto manager = services.openManager(platform::svc::kManagerAllAccess);
    if (!manager) {
        return manager.status();
    }
    // Creation fails when the name is already registered, and returns before anything is started,
    // so an existing service is left untouched.
    auto service = (*manager)->createService(name, name, commandLine, platform::svc::kAutoStart);
    if (!service) {
        return service.status();
    }
    // A successful start only means the start was accepted; the wait below decides whether the
    // service came up.
    platform::Status outcome = (*service)->start();
    if (outcome) {
        auto last = waitWhile(**service, clock, platform::svc::kStateStartPending, waitMs);
        if (!last) {
            outcome = last.status();
        } else if (last->currentState != platform::svc::kStateRunning) {
            // E.g. a service that stopped with its own exit code 2 makes the install return
            // failure(2).
            outcome = platform::failure(exitCodeOf(*last));
        }
    }
    if (!outcome) {
        // A service that never ran is no install; what was started is ended first.
        (void)stopOpen(**service, clock, waitMs);
        (void)(*service)->remove();
    }
    return outcome;
}

platform::Status stopService(platform::Services& services, platform::Clock& clock,
                             const std::string& name, uint32_t waitMs) {
    return withExistingService(services, name, [&](platform::Service& service) {
        return stopOpen(service, clock, waitMs);
    });
}

platform::Status removeService(platform::Services& services, platform::Clock& clock,
                               const std::string& name, uint32_t waitMs) {
    auto removed = withExistingService(services, name, [&](platform::Service& service) {
        if (auto stopped = stopOpen(service, clock, waitMs); !stopped) {
            return stopped;
        }
        auto deleted = service.remove();
        // A delete already pending counts as done; the loop below waits for the name to go either
        // way.
        return deleted || deleted.code() == platform::err::kServiceMarkedForDelete ? platform::ok()
                                                                                   : deleted;
    });
    if (!removed) {
        return removed;
    }
    // A deleted registration goes only once its last handle is closed and its process has
    // ended; until then its name still opens, and installing it anew fails as marked for delete.
    auto manager = services.openManager(platform::svc::kManagerAllAccess);
    if (!manager) {
        return manager.status();
    }
    // The removal wait gets its own full waitMs, on top of any time spent stopping.
    const uint64_t end = clock.monotonicMs() + waitMs;
    for (;;) {
        if (auto service = (*manager)->openService(name, platform::svc::kServiceAllAccess);
            !service) {
            return service.code() == platform::err::kServiceDoesNotExist ? platform::ok()
                                                                         : service.status();
        }  // the handle is closed before the wait
        // The name still opens: keep polling until the deadline, then report that it is still
        // marked for delete.
        if (clock.monotonicMs() >= end) {
            return platform::failure(platform::err::kServiceMarkedForDelete);
        }
        clock.sleepMs(kPollMs);
    }
}

std::string serviceCommandLine(const std::string& folder, const std::string& program,
                               const std::string& argument) {
    std::string path = folder;
    // A separator is added only when missing, so "C:\Relay" and "C:\Relay\" give the same path. An
    // empty folder gives the bare program name.
    if (!path.empty() && path.back() != '\\') {
        path += '\\';
    }
    path += program;
    // Only the program path is quoted. A folder "C:\Port Relay" gives the quoted path followed by
    // a blank and the argument, and the argument is appended as given.
    if (path.find(' ') != std::string::npos) {
        path = "\"" + path + "\"";
    }
    return argument.empty() ? path : path + " " + argument;
}

}  // namespace bridge
