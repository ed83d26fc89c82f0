#pragma once

#include "installer/context/operation_context.h"
#include "installer/context/outcome.h"
#include "installer/device/device.h"

// How a search for the printer ended.
enum class SearchEnd {
    Ok,        // a printer answered: the device holds its record, the outcome's port is its port
    NotFound,  // no port answered as a printer; the device's record is reset
    // No port answered, and another program holds at least one port: code is the Windows error of
    // the first held port's open, port that port; the device's portsNotOpened names every one.
    PortHeld,
};

// A search's outcome. bridgeStopped: the search stopped a running bridge service (only the search
// before an update does); the install pipeline starts it again when it does not reinstall the
// bridge.
struct [[nodiscard]] SearchOutcome : Outcome<SearchEnd> {
    bool bridgeStopped = false;
};

// The searches for the one printer of the run, over the serial ports directly or behind the
// installed PortRelay bridge. Status texts and progress go to the device's task (device.task), or
// to the log only; the context gives the platform, the log and the bound on stopping the bridge.

// Leaves the bridge running: its virtual port first, then its physical port, then every port.
// viaBridge tells whether the printer was looked for behind the bridge.
SearchOutcome searchPrinter(const OperationContext& context, Device& device);

// Stops the bridge service and searches its physical port, then every port; records the cash
// software's port of the installed bridge in previousVirtualPort. viaBridge is set.
SearchOutcome searchPrinterForUpdate(const OperationContext& context, Device& device);
