#pragma once

#include <optional>
#include <string>
#include <vector>

#include "installer/context/operation_context.h"
#include "installer/device/port_log.h"
#include "installer/device/waiting_loader.h"

// The search for a printer left in its loader, for when the search for a printer found none.
//
// Every port of the serial-port map is probed once, up to the scanWorkers setting at the same
// time, except the installed bridge's own ports ("virtual_port_out=" and "cash_virtual_port_out="
// of its settings), which lead to the bridge and never to a printer. A probe sends SYNC at every
// speed of the speed table, the loader's own (19200) first: a loader that restarted or powered up
// listens at 19200, one whose update was cut off on the PC's side at the speed that update set.
// It takes ACK, or 08 from a loader on USB, as a loader that listens at that speed; then DEVICE
// TYPE, whose second answer byte is the loader's device type. It never sends RESTART: a printer
// that runs its firmware is left as it is.
//
// What it relies on: the search before it may have left a loader part of a message (a loader
// answers ENQ as DEVICE TYPE, the first byte may be ACK, and the search then sends it a frame), and
// a loader drops a message left incomplete once no byte of it has come for its byte time-out. A
// probe whose first round of SYNCs brings no ready answer therefore keeps the line quiet for the
// loaderQuietMs setting, longer than that time-out, and sends a second round.
//
// Blocks the calling thread for about eight seconds and loaderQuietMs per round of ports; every
// wait is on the platform clock. Each port's log lines are written together, in the map's order,
// once every probe has ended. Status goes to the context's sink. Returns the first port in the
// map's order where a loader answered both messages; none when the map cannot be read or no loader
// answered. Never throws: a probe that throws counts as a port without a loader.
[[nodiscard]] std::optional<WaitingLoader> FindWaitingLoader(const OperationContext& context);

// One port (its connection type "COM" or "USB") as above; its log lines go to log.
[[nodiscard]] std::optional<WaitingLoader> ProbeLoader(const OperationContext& context,
                                                       ComPort port,
                                                       const std::string& connectionType,
                                                       PortLog& log);

// The indices of the speed table in the order a loader is asked: first its own speed after a
// restart or a power-up (19200), then the others in the table's order, any of which an update cut
// off on the PC's side may have left it at.
std::vector<uint32_t> LoaderSpeedOrder();

// "0x05"
std::string deviceTypeText(uint8_t deviceType);
