#pragma once

#include <string>

#include "installer/context/bridge_places.h"
#include "installer/context/com_port.h"
#include "platform/platform.h"

// Readers of the PortRelay bridge's settings file (bridgeSettingsPath), where the bridge says which
// port leads to the printer and which it offers the cash software. The file is read anew on every
// call, nothing is cached; a missing or unreadable file, or a missing key, gives the empty text.
// Safe from any thread (read only).

// The rest of the first non-empty line that contains key (its "=" included) anywhere, case
// significant, after the key's first occurrence; unchanged, not trimmed. Lines are ANSI text
// ending at LF, a CR before the LF is dropped.
std::string readBridgeKey(const platform::Platform& platform, const std::string& key);

std::string readVirtualPortOut(const platform::Platform& platform);      // "virtual_port_out="
std::string readConnectionType(const platform::Platform& platform);      // "fr_connection_type="
std::string readPhysicalPort(const platform::Platform& platform);        // "physical_port="
std::string readCashVirtualPortOut(const platform::Platform& platform);  // "cash_virtual_port_out="
std::string readFiscalIpAddress(const platform::Platform& platform);     // "fiscal_ip_address="

// Whether the installed bridge leads to a port other than printerPort, where the printer was found:
// its settings name a physical port, and neither that nor its virtual port ("virtual_port_out=",
// through which the printer answers while the bridge runs) is printerPort. A USB printer plugged
// into another socket comes back under another number, and a bridge that still leads to the old
// one delivers nothing to the cash software. False without a physical port in the settings.
bool bridgeLeadsElsewhere(const platform::Platform& platform, ComPort printerPort);

// Whether printerPort is the installed bridge's virtual port ("virtual_port_out="): a printer found
// there answered through the running bridge, as the cash software reaches it.
bool isBridgeVirtualPort(const platform::Platform& platform, ComPort printerPort);
