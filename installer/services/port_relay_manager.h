#pragma once

#include <string>

#include "installer/context/operation_context.h"
#include "installer/logging/log_file.h"
#include "installer/services/service_manager.h"

// HKLM key whose presence means the PortRelay bridge is installed.
inline constexpr const char* kPortRelayServiceKey =
    "SYSTEM\\CurrentControlSet\\Services\\PortRelay";

// The PortRelay bridge service and the state of one install of it. `installed` is fixed when the
// object is made: the service key opens for reading (the SCM is not asked), so a new object is
// needed to see an install or uninstall.
class PortRelayManager : public CServiceManager {
public:
    static constexpr const char* kServiceName = "PortRelay";

    // The service manager of the bridge, its stop bounded by the context's settings.
    explicit PortRelayManager(const OperationContext& context);

    std::string installDir;
    std::string packagePath;
    std::string virtualPort = "COM10";
    std::string virtualPortOut = "COM11";
    std::string ipAddress;
    std::string cmdPath;
    const bool installed;
    TLogFile* log;  // the context's log; not owned
};
