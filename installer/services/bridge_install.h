#pragma once

#include <cstdint>
#include <string>

#include "installer/context/operation_context.h"
#include "installer/services/free_address_search.h"

// The bridge stage of the install pipeline: removes an installed PortRelay bridge completely and
// installs the shipped package in front of the printer on "COM<portNumberText>" at the speed of
// speedIndex (0 57600, 1 115200, 2 38400, 3 19200), keeping the cash software's port
// previousVirtualPort when it is not empty, and recording a free address of the local network
// found through addresses. Runs on the install task's worker thread, reports status, progress,
// steps and result 4 through the context's sink and logs every stage. True when the package's
// install script succeeded.
bool installBridge(const OperationContext& context, const std::string& portNumberText,
                   uint32_t speedIndex, const std::string& previousVirtualPort,
                   FreeAddressSearch& addresses);
