/*
 * Binds InstallOperations to the free functions of the same names, so the pipeline can be given
 * other implementations. Only installBridge adds anything: a TNetManager built from the context
 * and lent to the bridge install for the length of the call.
 */
#include "installer/services/system_install_operations.h"

#include "installer/services/agent_update.h"
#include "installer/services/bridge_install.h"
#include "installer/services/jar_version_check.h"
#include "installer/services/net_manager.h"

bool SystemInstallOperations::isJarVersionCurrent(const OperationContext& context,
                                                  const JarRequirement& jar) {
    return ::isJarVersionCurrent(context, jar);
}

BridgeInstallOutcome SystemInstallOperations::installBridge(
    const OperationContext& context, const std::string& portNumberText, uint32_t speedIndex,
    const std::string& previousVirtualPort) {
    TNetManager addresses(context);
    return ::installBridge(context, portNumberText, speedIndex, previousVirtualPort, addresses);
}

AgentUpdateOutcome SystemInstallOperations::updateAgent(const OperationContext& context) {
    return ::updateAgent(context);
}
