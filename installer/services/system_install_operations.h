#pragma once

#include "installer/services/install_operations.h"

// The install pipeline's bridge and agent stages on the real system: the installed-version check,
// the bridge install with the free-address search of the local network, the agent update.
class SystemInstallOperations : public InstallOperations {
public:
    bool isJarVersionCurrent(const OperationContext& context, const JarRequirement& jar) override;
    BridgeInstallOutcome installBridge(const OperationContext& context,
                                       const std::string& portNumberText, uint32_t speedIndex,
                                       const std::string& previousVirtualPort) override;
    AgentUpdateOutcome updateAgent(const OperationContext& context) override;
};
