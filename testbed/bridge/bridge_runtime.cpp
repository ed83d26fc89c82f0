/*
 * Runs the bridge. run() first reads and checks the three port names and the line rate from the
 * settings file. It then loops: it opens the physical and bridge-side ports, prepares a ByteRelay
 * on them, records what it found in the settings file and relays. Failures are logged once per
 * distinct code and retried after kRetryMs; only bad settings end the run with an error.
 */
#include "testbed/bridge/bridge_runtime.h"

#include <memory>

#include "testbed/bridge/byte_relay.h"
#include "testbed/bridge/install_arguments.h"
#include "testbed/bridge/serial_port_map.h"
#include "testbed/bridge/settings_text.h"

namespace bridge {

// The printer's physical port, the bridge's end of the virtual pair, and the end the cash software
// opens, which is only recorded here and never opened.
struct BridgeRuntime::Ports {
    std::string physical;
    std::string bridgeSide;
    std::string cashSide;
    uint32_t speed = 0;
};

namespace {

std::string codeText(uint32_t code) {
    return "error " + std::to_string(code);
}

}  // namespace

BridgeRuntime::BridgeRuntime(RuntimeContext context, std::string folder)
    : context_(std::move(context)), folder_(std::move(folder)) {}

platform::Status BridgeRuntime::readSettings(Ports& ports) {
    const std::string path = platform::joinPath(folder_, kSettingsFile);
    auto text = context_.files.readFile(path);
    if (!text) {
        context_.log("cannot read " + path + ": " + codeText(text.code()));
        return platform::failure(platform::err::kInvalidData);
    }
    // The three port settings are read and checked alike. A missing setting is passed on as empty
    // text, and an empty normalized name ends the read.
    const struct {
        const char* key;
        std::string* port;
    } wanted[] = {{kPhysicalPort, &ports.physical},
                  {kVirtualPort, &ports.bridgeSide},
                  {kVirtualPortOut, &ports.cashSide}};
    for (const auto& [key, port] : wanted) {
        *port = normalComPortName(settingValue(*text, key).value_or(""));
        if (port->empty()) {
            context_.log(std::string("no port name in the setting ") + key);
            return platform::failure(platform::err::kInvalidData);
        }
    }
    // Names are already normalized, so equal strings mean the same port. For example, setting both
    // the physical and the bridge-side port to COM3 is refused.
    if (ports.physical == ports.bridgeSide || ports.physical == ports.cashSide ||
        ports.bridgeSide == ports.cashSide) {
        context_.log("the ports " + ports.physical + ", " + ports.bridgeSide + " and " +
                     ports.cashSide + " must all differ");
        return platform::failure(platform::err::kInvalidData);
    }
    ports.speed = lineRate(settingValue(*text, kPhysicalPortBaudrate).value_or(""));
    if (ports.speed == 0) {
        context_.log(std::string("no line rate in the setting ") + kPhysicalPortBaudrate);
        return platform::failure(platform::err::kInvalidData);
    }
    return platform::ok();
}

void BridgeRuntime::recordRunningSettings(const Ports& ports) {
    const std::string path = platform::joinPath(folder_, kSettingsFile);
    // The new text goes to a side file first and then replaces the settings file, so no reader
    // sees a half-written file.
    const std::string next = path + ".new";
    auto text = context_.files.readFile(path);
    if (!text) {
        context_.log("cannot read " + path + ": " + codeText(text.code()));
        return;
    }
    const std::vector<Setting> settings = {
        {kConnectionType, connectionTypeOf(context_.registry, ports.physical)},
        {kCashVirtualPortOut, ports.cashSide},
        {kFiscalIpAddress, context_.networkAddress},
    };
    // Readers may hold the file for a moment (Windows then refuses the replacement as a sharing
    // violation, wine as access denied); the new text replaces it whole or not at all.
    platform::Status written = context_.files.writeFile(next, withSettings(*text, settings));
    // Up to 50 tries, 100 ms apart (about five seconds), and only while the replacement fails with
    // a sharing violation or access denied. A failed write, a success or any other code stops at
    // once.
    for (int attempt = 0; written && attempt < 50; ++attempt) {
        written = context_.files.replaceFile(next, path);
        if (written || (written.code() != platform::err::kSharingViolation &&
                        written.code() != platform::err::kAccessDenied)) {
            break;
        }
        context_.clock.sleepMs(100);
    }
    // A failure here is only logged and the side file removed; relaying still goes on.
    if (!written) {
        context_.log("cannot record the running settings in " + path + ": " +
                     codeText(written.code()));
        (void)context_.files.removeFile(next);
    }
}

platform::Status BridgeRuntime::run(const std::function<bool()>& keepGoing) {
    Ports ports;
    if (auto status = readSettings(ports); !status) {
        return status;
    }
    context_.log("bridge " + ports.physical + " <-> " + ports.bridgeSide + " (cash side " +
                 ports.cashSide + ") at " + std::to_string(ports.speed));
    uint32_t lastFailure = 0;
    // Logs a failure once, not on every retry while it lasts.
    auto failed = [&](const std::string& what, uint32_t code) {
        if (code != lastFailure) {
            context_.log(what + ": " + codeText(code));
            lastFailure = code;
        }
        context_.clock.sleepMs(kRetryMs);
    };
    while (keepGoing()) {
        auto physical = context_.serialPorts.open("\\\\.\\" + ports.physical);
        if (!physical) {
            failed("cannot open " + ports.physical, physical.code());
            continue;
        }
        auto bridgeSide = context_.serialPorts.open("\\\\.\\" + ports.bridgeSide);
        if (!bridgeSide) {
            failed("cannot open " + ports.bridgeSide, bridgeSide.code());
            continue;
        }
        // The opened ports live only for this pass of the loop, so any failure below leads to both
        // being opened afresh on the next pass.
        ByteRelay relay(**physical, **bridgeSide);
        if (auto prepared = relay.prepare(ports.speed); !prepared) {
            failed("cannot set up the ports", prepared.code());
            continue;
        }
        // Recorded after every successful prepare, so each reconnect rewrites these settings.
        recordRunningSettings(ports);
        context_.log("relaying");
        // Cleared once the ports are up, so a failure that comes back after a good spell is logged
        // again, even with the same code.
        lastFailure = 0;
        auto relayed = relayUntil(relay, context_.clock, kIdleMs, keepGoing);
        if (!relayed) {
            failed("relay stopped", relayed.code());
        }
    }
    return platform::ok();
}

}  // namespace bridge
