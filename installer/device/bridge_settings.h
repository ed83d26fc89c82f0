#pragma once

#include <string>

#include "installer/context/bridge_places.h"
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
