#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "installer/context/operation_context.h"
#include "installer/device/port_open_error.h"
#include "installer/device/scan_worker.h"
#include "installer/device/serial_port.h"
#include "installer/device/waiting_loader.h"
#include "installer/device/zentor_command.h"
#include "installer/logging/log_file.h"
#include "platform/platform.h"

// The one fiscal printer of the run and the link to it: its record (port, speed, model, version,
// connection type, found), the frame exchange and the printer commands. Used by one thread at a
// time: the running task, or the window's thread while no task runs. Nothing here throws; results
// are bools and the record's fields, the log tells the rest. The probes of the serial ports that
// fill the record are port_probe.h and port_scan.h; the searches over them printer_search.h.
//
// The window owns the one Device of the run and hands it to the task that uses it; the task hands
// it back with its Done (see WizardTasks), so no two threads ever hold it at once.
class Device {
public:
    // Takes from the context the platform, the log, the link password (in every request frame,
    // never in the log), the bound on stopping the bridge service and the "-dev" switch. The
    // context's sink is not used: the device reports nothing but its log lines.
    explicit Device(const OperationContext& context);
    // A device of one probe on a scan worker: its log entries go to worker.log only, and its reads
    // fail once worker.abandon is set.
    Device(const OperationContext& context, ScanWorker worker);

    // The context the device was made with.
    const OperationContext& context() const { return context_; }

    // --- record ---
    bool viaBridge = false;  // the last search used the installed bridge's configuration
    platform::Text& encoding;
    TLogFile& log;
    uint8_t modelCode = 0;
    std::string modelName;
    uint32_t versionMajor = 0;  // 670: the PPP firmware variant
    uint32_t versionMinor = 0;
    uint32_t versionBuild = 0;
    std::string portNumberText;  // "3" for COM3
    uint32_t speedIndex = 0;     // into kSpeedTable
    std::string connectionType;  // "USB", "COM" or the bridge's type
    bool found = false;
    // The cash-side port of the installed bridge, read by searchPrinterForUpdate; the bridge
    // install hands it to the new bridge.
    std::string previousVirtualPort;
    // Set when the search found no printer but a loader waiting for an image: heard by Identify, or
    // found by FindWaitingLoader; the configuration page and the install pipeline restore the
    // printer from it without looking for it again.
    std::optional<WaitingLoader> waitingLoader;
    // The ports whose open the system refused since the search began, one entry a port, in the
    // order they were probed (see notePortNotOpened). The searches clear it; Reset leaves it, so
    // that it gathers every probe of one search.
    std::vector<PortNotOpened> portsNotOpened;

    // Model, version, port, speed, found and the waiting loader back to empty; viaBridge and
    // connectionType stay.
    void Reset();
    // Copies a probe's result: found, model, version, port, speed, connection type, loader.
    void TakeRecord(const Device& other);

    // --- link ---
    // One log entry: to the run's log, or to the scan worker's log.
    void Log(const std::string& text);
    // One read of the port; false, as a failed read, once the probe is abandoned.
    bool ReadPort(TSerialPort& port, uint8_t* buffer, size_t count);
    // Set once the scan no longer needs this probe (an earlier port answered).
    bool Abandoned() const;
    // A command with the device's text encoding and link password.
    ZentorCommand MakeCommand(uint8_t code) const;

    // --- frames ---
    // Writes one request frame. The log shows it with "****" in place of the password.
    bool SendFrame(TSerialPort& port, const std::vector<uint8_t>& frame);
    // Reads one answer with the request's packet number into command; limitSeconds is counted
    // in whole seconds on the clock. Answers with another packet number are skipped, each one
    // starting the time limit afresh; the one after kMaxStaleAnswers skipped gives false.
    bool ReceiveAnswer(TSerialPort& port, ZentorCommand& command, uint32_t limitSeconds);
    static constexpr uint32_t kMaxStaleAnswers = 16;
    // Sends the command's frame and receives the answer into it.
    bool Exchange(TSerialPort& port, ZentorCommand& command, uint32_t limitSeconds);
    // Sends and receives; true when answered with error 0.
    bool ExchangeOk(TSerialPort& port, ZentorCommand& command, uint32_t limitSeconds);

    // --- commands (each opens and closes its own port) ---
    // Prints one line per entry; attributes, when given, pairs entry i with line i ("0" otherwise).
    bool PrintLines(const std::string& portName, const std::vector<std::string>& lines,
                    const std::vector<std::string>* attributes = nullptr);
    // Reads setting 79 (index 0) and writes the same text back. False when the read is not
    // answered or answered with an error (nothing is written then), or the write is not answered.
    bool UpdateConfiguration();
    bool ReadCabinetData(std::string& uniqueId, std::string& modelId, std::string& modelText);
    bool WriteCabinetRegistration();

    // --- derived values ---
    std::string VersionText() const;
    std::string DisplayName() const;
    std::string PictureName() const;
    uint8_t StateBits() const;
    // Never in "-dev" mode; see the source for the two thresholds.
    bool FirmwareIsCurrent() const;

private:
    void LogBytes(const std::string& data, platform::CodePage encoding);
    // Opens the port the printer was found on, at the speed it answered.
    bool OpenFoundPort(TSerialPort& port);

    OperationContext context_;
    const platform::Platform& platform_;
    const std::string& linkPassword_;
    ScanWorker worker_;
};

// State bits of Device::StateBits.
namespace device_state {
inline constexpr uint8_t kFound = 0x01;
inline constexpr uint8_t kPppFirmware = 0x02;
inline constexpr uint8_t kComFirmware = 0x04;
inline constexpr uint8_t kOstraModel = 0x08;
inline constexpr uint8_t kZentorModel = 0x10;
inline constexpr uint8_t kUnknownModel = 0x20;
}  // namespace device_state
