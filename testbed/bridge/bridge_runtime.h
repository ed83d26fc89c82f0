#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/serial.h"

// The bridge's process: it holds the printer's physical port and the bridge's end of the
// virtual port pair, relays between them, and records in its settings file what it found out.
namespace bridge {

struct RuntimeContext {
    platform::SerialPorts& serialPorts;
    platform::Files& files;
    platform::Registry& registry;
    platform::Clock& clock;
    // The address under which the bridge offers the printer ("fiscal_ip_address=").
    std::string networkAddress;
    // One line of the bridge's own log, without time or line break.
    std::function<void(const std::string&)> log;
};

class BridgeRuntime {
public:
    static constexpr uint32_t kRetryMs = 1000;
    static constexpr uint32_t kIdleMs = 2;

    BridgeRuntime(RuntimeContext context, std::string folder);

    // Reads the port settings from "PortRelay.ini" in the folder; a missing file or setting, or
    // one that is not a port name or line rate, ends the run at once with err::kInvalidData (the
    // reason logged). Then, until keepGoing answers false: opens the physical port and the
    // bridge-side port ("\\.\COMn"), records "fr_connection_type=", "cash_virtual_port_out=" and
    // "fiscal_ip_address=" in the settings file and relays. A port that cannot be opened, or
    // fails while relaying, is closed with its partner, logged, and tried again after kRetryMs:
    // the printer may be busy or unplugged for a while. Both ports are closed when run returns.
    [[nodiscard]] platform::Status run(const std::function<bool()>& keepGoing);

private:
    struct Ports;
    [[nodiscard]] platform::Status readSettings(Ports& ports);
    void recordRunningSettings(const Ports& ports);

    RuntimeContext context_;
    std::string folder_;
};

}  // namespace bridge
