#pragma once

#include <cstdint>
#include <string>

#include "installer/context/operation_context.h"
#include "installer/context/outcome.h"
#include "installer/services/free_address_search.h"

// How a bridge install ended.
enum class BridgeInstallEnd {
    Ok,      // the package's install script succeeded
    Failed,  // code: the Windows code of the failed step, the script's exit code, or
             // kProcessWaitTimedOut when the script ran past its bound
};
// port: the printer's port the bridge was to stand in front of, when it names one.
using BridgeInstallOutcome = Outcome<BridgeInstallEnd>;

// The bridge stage of the install pipeline: removes an installed PortRelay bridge completely and
// installs the shipped package in front of the printer on "COM<portNumberText>" at the speed of
// speedIndex (0 57600, 1 115200, 2 38400, 3 19200), keeping the cash software's port
// previousVirtualPort when it is not empty, and recording a free address of the local network
// found through addresses. Runs on the install task's worker thread, reports its status and
// progress 50 through the context's sink and logs every stage.
BridgeInstallOutcome installBridge(const OperationContext& context,
                                   const std::string& portNumberText, uint32_t speedIndex,
                                   const std::string& previousVirtualPort,
                                   FreeAddressSearch& addresses);
