#pragma once

#include <optional>

#include "installer/context/operation_context.h"
#include "installer/device/waiting_loader.h"

// A printer left in its loader behind the installed PortRelay bridge: the bridge's service (which
// starts with Windows) holds the printer's port, so no probe of that port opens it while the
// service runs.

// For when the search found no printer: with the bridge installed, stops its service (a start
// still pending is waited out, within the stop's bound on the platform clock), probes its physical
// port ("physical_port=") for a loader (ProbeLoader) and starts the service again when it stopped
// it and no loader answered there; with a loader the service stays stopped for the restore. None
// without the bridge, without a physical port, or without a loader there. Logs "Stop portRelay N"
// and "Start portRelay N" with the Windows codes.
[[nodiscard]] std::optional<WaitingLoader> FindLoaderBehindBridge(const OperationContext& context);

// The installed bridge's physical port probed for a loader (ProbeLoader), the bridge's service
// left as it is; none without the bridge, its physical port, or a loader there.
[[nodiscard]] std::optional<WaitingLoader> ProbeBridgePortForLoader(
    const OperationContext& context);
