#include "installer/services/port_relay_manager.h"

namespace {

bool serviceKeyOpens(platform::Registry& registry) {
    return registry
        .openKey(platform::RegRoot::LocalMachine, kPortRelayServiceKey, platform::RegAccess::Read,
                 false)
        .ok();
}

}  // namespace

PortRelayManager::PortRelayManager(const platform::Platform& platform, uint32_t stopTimeoutMs)
    : CServiceManager(platform.services(), platform.clock(), kServiceName, stopTimeoutMs),
      installed(serviceKeyOpens(platform.registry())) {}
