#pragma once

#include <cstdint>
#include <string>

#include "installer/context/operation_context.h"
#include "installer/services/agent_update.h"
#include "installer/services/bridge_install.h"

// An installed component's jar and the version this installer ships.
struct JarRequirement {
    const char* jar;      // in the bridge service's folder
    const char* key;      // manifest line key, colon included
    const char* minimum;  // the shipped version
};

inline constexpr JarRequirement kBridgeJar = {"PortRelay.jar", "PortRelayVersion:", "3.1.2"};
inline constexpr JarRequirement kAgentJar = {"Skylet.jar", "Version:", "2.4.0"};

// The bridge and agent stages of the install pipeline and the installed-version check. Each runs on
// the install task's worker thread with the task's context, posts its status and progress through
// its sink, and returns how it ended: the task reports that (see reportOutcome).
class InstallOperations {
public:
    virtual ~InstallOperations() = default;

    // True when the installed component declares at least the required version; false in "-dev"
    // mode, without an installed bridge, and on any error (the caller then installs).
    virtual bool isJarVersionCurrent(const OperationContext& context,
                                     const JarRequirement& jar) = 0;

    // Removes an installed bridge and installs the shipped one in front of the printer on
    // "COM<portNumberText>" at the speed of speedIndex, keeping the cash software's port
    // previousVirtualPort when it is not empty. Posts status and progress; Ok when the bridge was
    // installed (and started by its script).
    virtual BridgeInstallOutcome installBridge(const OperationContext& context,
                                               const std::string& portNumberText,
                                               uint32_t speedIndex,
                                               const std::string& previousVirtualPort) = 0;

    // Unpacks the shipped agent over the installed one.
    virtual AgentUpdateOutcome updateAgent(const OperationContext& context) = 0;
};
