#pragma once

#include "installer/context/operation_context.h"
#include "installer/context/outcome.h"
#include "installer/device/device.h"
#include "installer/services/port_relay_manager.h"

// How a search for the printer ended.
enum class SearchEnd {
    Ok,        // a printer answered: the device holds its record, the outcome's port is its port
    NotFound,  // no port answered as a printer; the device's record is reset
    // No port answered, and another program holds at least one port: code is the Windows error of
    // the first held port's open, port that port; the device's portsNotOpened names every one.
    PortHeld,
};

// A search's outcome. bridgeStopped: after the search the installed bridge's service does not run
// (the search before an update stopped it, or it was not running); the install pipeline starts it
// again when it does not reinstall the bridge.
struct [[nodiscard]] SearchOutcome : Outcome<SearchEnd> {
    bool bridgeStopped = false;
};

// The searches for the one printer of the run, over the serial ports directly or behind the
// installed PortRelay bridge, filling in the device's record (ProbePort, ScanAllPorts); the
// context gives the platform, the log, the bound on stopping the bridge and the sink.

// Leaves the bridge running: its virtual port first, then its physical port, then every port.
// Status texts and progress go to the context's sink.
// viaBridge tells whether the printer was looked for behind the bridge. When no printer answered
// but a port answered as a loader (see Identify in port_probe.h), the first such loader is left in
// device.waitingLoader; otherwise it is empty.
SearchOutcome searchPrinter(const OperationContext& context, Device& device);

// When bridge is installed: records the cash software's port of the installed bridge in
// previousVirtualPort and stops the bridge service, logging the codes of opening and stopping it.
// True when the service does not run after the call and the pipeline must start it again unless
// it installs the bridge anew: it stopped a running (or starting) service, or the service was
// not running.
bool stopBridgeForUpdate(const OperationContext& context, PortRelayManager& bridge, Device& device);

// Stops the bridge service and searches its physical port, then every port; records the cash
// software's port of the installed bridge in previousVirtualPort. viaBridge is set. A loader heard
// is left in device.waitingLoader as above. No page shows this search: its status texts go to the
// log only and its progress nowhere (StatusToLogSink over the context's sink).
SearchOutcome searchPrinterForUpdate(const OperationContext& context, Device& device);
