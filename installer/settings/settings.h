#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Everything about the installer's behaviour that is ours to choose: service hosts, credentials,
// time-outs and bounds. Compiled defaults, each overridable by a VELMORA_* environment variable, so
// tests and the demo can point every client at loopback. The vendor's hosts default to reserved
// .example names that never resolve until real ones are given.
//
// Credentials are settings like the rest but must never be written to the log or shown.
struct Settings {
    // Statistics hub (statistics, log upload tickets, handshake and registration).
    std::string hubBaseUrl = "https://hub.velmora.example";        // VELMORA_HUB_URL
    std::string hubUser = "ostra";                                 // VELMORA_HUB_USER
    std::string hubPassword = "Tq8vXn3Lw2Hp9Rz5Kc7Yb4Mf6Gd1Js0E";  // VELMORA_HUB_PASSWORD
    // Cloud cabinet service and the web sites shown to the user.
    std::string cabinetBaseUrl = "https://cabinet.velmora.example";  // VELMORA_CABINET_URL
    std::string cabinetSite = "https://cabinet.velmora.example";     // VELMORA_CABINET_SITE
    std::string helpSite = "https://help.velmora.example";           // VELMORA_HELP_SITE

    // The cloud cabinet's credential, sent after "Application " in the registration's
    // authorization header. Never logged.
    std::string cabinetCredential =
        "Wk5xUXZyTHBjaG9tZXJvdW5kc3RvbmVncmlkLXlhcnJvd2ZpZWxkc2Rl";  // VELMORA_CABINET_CREDENTIAL

    // HTTPS time-outs of every cloud request: connecting, each wait for the reply, and the whole
    // request (connecting, sending, the reply's headers and body), however the server paces its
    // bytes.
    uint32_t httpConnectTimeoutMs = 15000;  // VELMORA_HTTP_CONNECT_TIMEOUT_MS
    uint32_t httpReceiveTimeoutMs = 30000;  // VELMORA_HTTP_RECEIVE_TIMEOUT_MS
    uint32_t httpDeadlineMs = 60000;        // VELMORA_HTTP_DEADLINE_MS

    // How long closing waits for statistics reports still queued; the rest is dropped and logged.
    uint32_t statisticsDrainTimeoutMs = 10000;  // VELMORA_STATS_DRAIN_TIMEOUT_MS

    // How long stopping a Windows service may wait for it to report stopped.
    uint32_t serviceStopTimeoutMs = 60000;  // VELMORA_SERVICE_STOP_TIMEOUT_MS

    // Bounds of the bridge install's waits that would otherwise have none: its install script,
    // the uninstall's "net stop ZentorCommander" and "serbox.exe -remove" calls, and its wait for
    // the driver tool "setupc.exe" to end. Each is logged when it runs out; the install script's
    // fails the install.
    uint32_t bridgeInstallScriptTimeoutMs = 600000;  // VELMORA_BRIDGE_INSTALL_TIMEOUT_MS
    uint32_t bridgeNetStopTimeoutMs = 120000;        // VELMORA_BRIDGE_NET_STOP_TIMEOUT_MS
    uint32_t bridgeSerboxTimeoutMs = 120000;         // VELMORA_BRIDGE_SERBOX_TIMEOUT_MS
    uint32_t bridgeSetupcWaitMs = 120000;            // VELMORA_BRIDGE_SETUPC_WAIT_MS

    // How long closing waits for "schtasks /Delete" of the agent's logon task to end before it
    // makes the task again; a delete that ended after the create would take the new task away.
    // Running out is logged and the task is made all the same.
    uint32_t agentTaskDeleteTimeoutMs = 30000;  // VELMORA_AGENT_TASK_DELETE_TIMEOUT_MS

    // How long the check after an install waits for the printer to answer through the bridge's
    // cash-side port before it reports that the bridge does not deliver it.
    uint32_t checkAnswerTimeoutMs = 60000;  // VELMORA_CHECK_TIMEOUT_MS

    // The order that makes the printer's running firmware restart into its loader: a zero byte and
    // five printable ASCII characters. The variable gives the five characters; any other value
    // keeps the default. It must match what the printer's firmware expects.
    std::string loaderRestart = std::string("\0VMLDR", 6);  // VELMORA_LOADER_RESTART
    // How many times one flash attempt on one port starts the transfer again after a NAK; the
    // next NAK ends the attempt.
    uint32_t loaderNakRestarts = 3;  // VELMORA_LOADER_NAK_RESTARTS
    // How many times one flash attempt on one port starts the transfer again from BEGIN after a
    // block the loader did not acknowledge; the next such block ends the attempt. A block that is
    // not acknowledged may not have been written, so going on would put every later one a place
    // off.
    uint32_t loaderSilentRestarts = 3;  // VELMORA_LOADER_SILENT_RESTARTS
    // How long after BEGIN the flash keeps reading for the loader's ACK: the first read comes
    // after the 10-second pause, and a loader whose flash memory takes longer to erase is waited
    // for up to this bound (one read at least).
    uint32_t loaderEraseLimitMs = 60000;  // VELMORA_LOADER_ERASE_LIMIT_MS
    // How long the line is left quiet where a loader may still be inside a message: before the
    // search for a waiting loader asks a second time (the search for the firmware may have left a
    // frame after its ENQ), and before BEGIN after a block that was not acknowledged. A loader
    // drops a message left incomplete once no byte of it has come for its own byte time-out
    // (about a second).
    uint32_t loaderQuietMs = 1500;  // VELMORA_LOADER_QUIET_MS
    // How long the check after a flash looks for the printer back in its firmware: a USB printer
    // leaves the bus when it restarts and may come back under another port number.
    uint32_t firmwareReturnMs = 30000;  // VELMORA_FIRMWARE_RETURN_MS

    // How many serial ports the search probes at the same time, one worker each; at least 1
    // (1 probes them one after another).
    uint32_t scanWorkers = 8;  // VELMORA_SCAN_WORKERS

    // The password every request frame to the printer carries: exactly four printable ASCII
    // characters; any other value of the variable keeps the default. A credential: never logged.
    std::string linkPassword = "WQJX";  // VELMORA_LINK_PASSWORD

    // 1: the program ends after start-up (log opened, payload unpacked), before the window: a
    // diagnostic of the unpacking, used by the start-up test. 0 runs the wizard.
    uint32_t startupOnly = 0;  // VELMORA_STARTUP_ONLY

    // The local IPv4 address the free-address search starts from, in place of the one the system
    // reports: four decimal numbers 0-255 joined by "."; any other value is refused. Tests and
    // scripts set a loopback address so that no probe leaves the machine.
    std::string netLocalAddress;  // VELMORA_NET_LOCAL_ADDRESS
    // Set by the test scripts (any value but "0"): the process runs under a test harness, where
    // the free-address search probes nothing unless netLocalAddress is a loopback address.
    bool underTestHarness = false;  // VELMORA_TEST_HARNESS

    // One message for each override that was refused (a number that is not one, a time-out of 0,
    // a text of the wrong form), naming the variable; the setting keeps its default. Start-up
    // writes them to the log. Messages never hold the value of a text setting.
    std::vector<std::string> rejected;

    // Reads the overrides from a variable lookup (the process environment in the program, a map in
    // tests). An empty variable counts as not set.
    static Settings fromEnvironment(
        const std::function<std::optional<std::string>(const std::string&)>& lookup);
    // The overrides from the process environment.
    static Settings fromProcessEnvironment();
};
