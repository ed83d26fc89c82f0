#pragma once

#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "platform/services.h"

// Registering, starting, stopping and removing a service of the stand-in packages, with bounded
// waits on the clock. The calling thread blocks for at most the given bound per wait.
namespace bridge {

inline constexpr uint32_t kServiceWaitMs = 30000;

// Registers the service (own process, automatic start) with this command line, starts it and
// waits until it reports running. A registered service of that name fails with
// err::kServiceExists and is left alone. When the start fails, or the service stops or does not
// come up within waitMs (err::kTimeout), the new registration is removed again and the failure
// returned: the service's own exit code when it ended with one.
[[nodiscard]] platform::Status installService(platform::Services& services, platform::Clock& clock,
                                              const std::string& name,
                                              const std::string& commandLine, uint32_t waitMs);

// Asks a running service to stop and waits until it reports stopped (err::kTimeout after
// waitMs). A stopped service is success; so is a missing one (err::kServiceDoesNotExist is not
// returned), since there is nothing to stop.
[[nodiscard]] platform::Status stopService(platform::Services& services, platform::Clock& clock,
                                           const std::string& name, uint32_t waitMs);

// stopService, then the registration is deleted, and the call returns once the name no longer
// opens (its last handle closed, its process ended), so the service can be installed anew at
// once; err::kServiceMarkedForDelete when it still opens after waitMs. A missing service is
// success.
[[nodiscard]] platform::Status removeService(platform::Services& services, platform::Clock& clock,
                                             const std::string& name, uint32_t waitMs);

// The command line a service folder's program is registered with: "<folder>\<program> <argument>",
// the program path in quotes only when it holds a blank.
std::string serviceCommandLine(const std::string& folder, const std::string& program,
                               const std::string& argument);

}  // namespace bridge
