/*
 * Builds the bridge's service manager from the context and reads once whether the bridge is
 * installed.
 */
#include "installer/services/port_relay_manager.h"

namespace {

// Only whether the key opens for reading counts; its error code is dropped.
bool serviceKeyOpens(platform::Registry& registry) {
    return registry
        .openKey(platform::RegRoot::LocalMachine, kPortRelayServiceKey, platform::RegAccess::Read,
                 false)
        .ok();
}

}  // namespace

PortRelayManager::PortRelayManager(const OperationContext& context)
    : CServiceManager(context.platform().services(), context.platform().clock(), kServiceName,
                      context.settings().serviceStopTimeoutMs),
      installed(serviceKeyOpens(context.platform().registry())),
      log(&context.log()),
      context_(context) {}
