#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "installer/context/operation_context.h"
#include "installer/context/task_sink.h"
#include "installer/device/port_log.h"
#include "installer/device/port_open_error.h"
#include "installer/device/serial_port.h"
#include "installer/device/waiting_loader.h"
#include "installer/device/zentor_command.h"
#include "installer/logging/log_file.h"
#include "platform/platform.h"

// The one fiscal printer of the run and the way to reach it: its record, the probes of the serial
// ports that the searches run, the frame exchange and the printer commands. Used by one thread at a
// time: the running task, or the window's thread while no task runs. Nothing here throws; results
// are bools and the record's fields, the log tells the rest.
//
// The window owns the one Device of the run and hands it to the task that uses it; the task hands
// it back with its Done (see WizardTasks), so no two threads ever hold it at once.
class Device {
public:
    // Takes from the context the platform, the log, the link password (in every request frame,
    // never in the log), the bound on stopping the bridge service and the "-dev" switch. The
    // context's sink is not used: status and progress go to `task`, or to the log only.
    explicit Device(const OperationContext& context);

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
    // Where status texts and progress go while a task uses the device; none: status to the log
    // only, progress dropped. Not owned: the task clears it before it hands the device back.
    TaskSink* task = nullptr;
    // The cash-side port of the installed bridge, read by searchPrinterForUpdate; the bridge
    // install hands it to the new bridge.
    std::string previousVirtualPort;
    // Set when the search found no printer but a loader waiting for an image: heard by Identify, or
    // found by FindWaitingLoader; the configuration page and the install pipeline restore the
    // printer from it without looking for it again.
    std::optional<WaitingLoader> waitingLoader;
    // The ports whose open the system refused since the search began, one entry a port, in the
    // order they were probed. The searches clear it; Reset leaves it, so that it gathers every
    // probe of one search.
    std::vector<PortNotOpened> portsNotOpened;

    // Model, version, port, speed, found and the waiting loader back to empty; viaBridge,
    // connectionType and task stay.
    void Reset();
    // With a task: its status (which also logs); without: a log line.
    void SetStatus(const std::string& text);
    // Forwarded to the task; dropped without one.
    void SetProgress(int value);
    void AddProgress(int delta);

    // --- search (the searches themselves are searchPrinter and searchPrinterForUpdate) ---
    // Probes every port of the serial-port map, up to the scanWorkers setting at the same time,
    // each on its own worker with a record of its own. The result is the one-after-another
    // scan's: the first port in the map's order that is identified, with its record; a later port
    // that answers waits for the earlier ones to be decided, and once the answer is known the
    // other probes stop at their next read. Each port's log entries are written together, in the
    // map's order, when that port is decided, each stamped with the time it was made; status and
    // progress reach the task from the calling thread only. A probe that throws (in practice
    // std::bad_alloc) counts as a port that does not answer, with the line
    // "Проверка COMn прервана исключением: <what>" in its entries. When no port is identified,
    // waitingLoader names the first port in the map's order that answered as a loader, if any.
    bool ScanAllPorts();
    // portName "COM5"; an empty connection type is not probed. A failed probe leaves the record
    // reset (connectionType keeps the type given) but for the loader it heard, if any. A port whose
    // open is refused is logged with why (portNotOpenedText) and kept in portsNotOpened.
    bool ProbePort(const std::string& portName, const std::string& type);
    // ENQ at each speed of the table on an open port, then the model and version queries. An ACK
    // followed at once by one more byte is a loader's answer (its device type): the port is not
    // identified, no query is sent and no other speed tried, and waitingLoader names it (the
    // connection type "USB" or "COM", the speed index it answered at); "Loader waiting on COMn
    // (TYPE), device type 0xNN" is logged.
    bool Identify(TSerialPort& port);
    // The SERIALCOMM map as "name:data" lines ended by "\r\n" (a value whose data cannot be read
    // gives the name alone). Returns the number of lines; 0 when capacity is below 100 or the key
    // cannot be read. Every line is kept: the text grows past capacity when the computer has more
    // ports than fit.
    int ListSerialPorts(std::string& buffer, size_t capacity);

    // --- frames ---
    // Writes one request frame. The log shows it with "****" in place of the password.
    bool SendFrame(TSerialPort& port, const std::vector<uint8_t>& frame);
    // Reads one answer with the request's packet number into command; limitSeconds is counted
    // in whole seconds on the clock. Answers with another packet number are skipped, each one
    // starting the time limit afresh; the one after kMaxStaleAnswers skipped gives false.
    bool ReceiveAnswer(TSerialPort& port, ZentorCommand& command, uint32_t limitSeconds);
    static constexpr uint32_t kMaxStaleAnswers = 16;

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
    // Where a probe on a scan worker sends its log entries and when it gives up.
    struct ScanWorker {
        PortLog* log = nullptr;
        // Set once an earlier port has answered: this probe no longer matters.
        std::atomic<bool>* abandon = nullptr;
    };
    // A probe of another thread's scan: writes to worker.log only, stops once abandoned.
    Device(const OperationContext& context, ScanWorker worker);
    // After an ACK to ENQ: whether one more byte follows at once, as from a loader; then it is
    // logged and named in waitingLoader.
    bool HeardLoader(TSerialPort& port, uint32_t index);
    // Copies the search result (found, model, version, port, speed, connection type, loader).
    void TakeRecord(const Device& other);
    // Adds a refused open to portsNotOpened, in place of an earlier one of the same port.
    void NotePortNotOpened(const PortNotOpened& failure);
    void Log(const std::string& text);
    void LogBytes(const std::string& data, platform::CodePage encoding);
    // One read of the port; false, as a failed read, once the probe is abandoned.
    bool ReadPort(TSerialPort& port, uint8_t* buffer, size_t count);
    bool Abandoned() const;
    // Opens the port the printer was found on, at the speed it answered.
    bool OpenFoundPort(TSerialPort& port);
    // Sends the command's frame and receives the answer into it.
    bool Exchange(TSerialPort& port, ZentorCommand& command, uint32_t limitSeconds);
    // Sends and receives; true when answered with error 0.
    bool ExchangeOk(TSerialPort& port, ZentorCommand& command, uint32_t limitSeconds);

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
