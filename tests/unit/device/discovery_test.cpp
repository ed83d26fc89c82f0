// The search for the printer: ports, speeds, identification and the bridge, against virtual
// printers on a fake clock.

#include <gtest/gtest.h>

#include <chrono>

#include "installer/context/status_to_log_sink.h"
#include "installer/device/device_tables.h"
#include "installer/device/port_probe.h"
#include "installer/device/port_scan.h"
#include "installer/device/serial_port_list.h"
#include "installer/services/printer_search.h"
#include "tests/unit/device/device_fixture.h"

namespace {

using devtest::DeviceTest;
using emulator::PrinterConfig;
using emulator::Variant;

// A virtual printer at the given speed that reports model "3" and version 565.1.0 unless told
// otherwise.
PrinterConfig printerAt(uint32_t baud, std::string model = "3",
                        std::vector<std::string> version = {"565", "1", "0"}) {
    PrinterConfig config;
    config.baudRate = baud;
    config.model = std::move(model);
    config.version = std::move(version);
    return config;
}

class SpeedTest : public DeviceTest, public ::testing::WithParamInterface<uint32_t> {};

// The parameter is an index into kSpeedTable. The printer answers only at its own speed, so only
// one ENQ reaches it intact. After the ENQ come two 0x02 frames: the model query, then the version
// query.
TEST_P(SpeedTest, PrinterIsFoundAtItsSpeedWithThatIndex) {
    const uint32_t index = GetParam();
    auto& printer = addPrinter("COM3", printerAt(kSpeedTable[index], "5", {"565", "2", "17"}));
    listPorts({{"\\Device\\Serial0", "COM3"}});

    EXPECT_TRUE(ScanAllPorts(*device, parts.sink));
    EXPECT_TRUE(device->found);
    EXPECT_EQ(device->speedIndex, index);
    EXPECT_EQ(device->portNumberText, "3");
    EXPECT_EQ(device->connectionType, "COM");
    EXPECT_EQ(device->modelCode, 5);
    EXPECT_EQ(device->modelName, "Остра Принт 80 Плюс Ф");
    EXPECT_EQ(device->VersionText(), "565.2.17");
    // ENQs at the other speeds reach the printer garbled and go unanswered.
    EXPECT_EQ(printer.enqCount(), 1u);
    EXPECT_EQ(printer.commands(), (std::vector<uint8_t>{0x02, 0x02}));
    EXPECT_TRUE(logHas("Модель устройства: Остра Принт 80 Плюс Ф"));
    EXPECT_TRUE(logHas("Версия устройства: 565.2.17"));
    EXPECT_TRUE(logHas("try  " + std::to_string(kSpeedTable[index])));
}

// Test names are the speeds themselves rather than the indexes.
INSTANTIATE_TEST_SUITE_P(AllSpeeds, SpeedTest, ::testing::Values(0u, 1u, 2u, 3u),
                         [](const auto& info) { return std::to_string(kSpeedTable[info.param]); });

// A Ppp variant is recognised without any framed exchange. The record gets major 670 and model 0,
// and index 2 from its 38400 speed.
TEST_F(DeviceTest, PppVariantIsFoundWithoutModelQueries) {
    PrinterConfig config = printerAt(38400);
    config.variant = Variant::Ppp;
    auto& printer = addPrinter("COM2", config);

    EXPECT_TRUE(ProbePort(*device, "COM2", "COM"));
    EXPECT_TRUE(device->found);
    EXPECT_EQ(device->versionMajor, 670u);
    EXPECT_EQ(device->modelCode, 0);
    EXPECT_EQ(device->speedIndex, 2u);
    EXPECT_EQ(device->portNumberText, "2");
    EXPECT_TRUE(printer.exchanges().empty());
}

// Only the reported models listed as found are identified. A failed probe resets the record to
// model 0 and an empty port text, and sends the model query alone. Each row uses a new port from
// COM10 upward.
TEST_F(DeviceTest, OnlyModelsThreeFourFiveAndEightAreIdentified) {
    struct Row {
        std::string reported;
        bool found;
        uint8_t stored;  // 0 after a failed probe: the record is reset
    };
    const std::vector<Row> rows = {
        {"3", true, 3},   {"4", true, 4},    {"5", true, 5},  {"8", true, 8},
        {"17", true, 4},  {"1", false, 0},   {"6", false, 0}, {"9", false, 0},
        {"42", false, 0}, {"abc", false, 0}, {"", false, 0},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        const std::string port = "COM" + std::to_string(10 + i);
        auto& printer = addPrinter(port, printerAt(57600, row.reported));
        EXPECT_EQ(ProbePort(*device, port, "COM"), row.found) << "model " << row.reported;
        EXPECT_EQ(device->found, row.found) << "model " << row.reported;
        EXPECT_EQ(device->modelCode, row.stored) << "model " << row.reported;
        EXPECT_EQ(device->portNumberText, row.found ? port.substr(3) : "") << row.reported;
        // The version is asked only of an identified model.
        EXPECT_EQ(printer.commands().size(), row.found ? 2u : 1u) << "model " << row.reported;
    }
}

// Each row puts a faulty printer on one port and a model 8 printer on the next (COM20/21,
// COM22/23, …). The serial map is removed and relisted each time, and the scan must end on the
// good port.
TEST_F(DeviceTest, FailedModelOrVersionQueryMovesOnToTheNextPort) {
    struct Row {
        const char* name;
        std::function<void(PrinterConfig&)> spoil;
    };
    const std::vector<Row> rows = {
        {"model query unanswered", [](PrinterConfig& c) { c.faults.unanswered = {0x02}; }},
        {"model query error", [](PrinterConfig& c) { c.faults.errors[0x02] = 0x0B; }},
        {"wrong checksum", [](PrinterConfig& c) { c.faults.wrongChecksum = true; }},
        {"version not a number",
         [](PrinterConfig& c) {
             // A non-numeric major fails the probe. Non-numeric minor and build fields only read
             // as zero (see VersionFieldsThatAreNotNumbersReadAsZero).
             c.version = {"x", "1", "0"};
         }},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        PrinterConfig spoilt = printerAt(57600);
        row.spoil(spoilt);
        const std::string bad = "COM" + std::to_string(20 + i * 2);
        const std::string good = "COM" + std::to_string(21 + i * 2);
        addPrinter(bad, spoilt);
        addPrinter(good, printerAt(57600, "8"));
        test.registry.removeKey(platform::RegRoot::LocalMachine, kSerialCommKey);
        listPorts({{"\\Device\\Serial0", bad}, {"\\Device\\Serial1", good}});

        EXPECT_TRUE(ScanAllPorts(*device, parts.sink)) << row.name;
        EXPECT_EQ(device->portNumberText, good.substr(3)) << row.name;
        EXPECT_EQ(device->modelCode, 8) << row.name;
    }
}

// The hook's reply reaches only the ENQ at 57600, since ENQs at other speeds arrive garbled. A
// silent speed costs 1 s of pause plus five 1 s reads, so four silent speeds take 24000 ms. A
// reply that ends the first speed after its pause costs 1000 + 3 × 6000 = 19000 ms.
TEST_F(DeviceTest, EnqRepliesAreReadUpToFiveBytes) {
    struct Row {
        const char* name;
        std::string reply;  // sent for an ENQ at 57600
        bool found;
        uint64_t clockMs;  // time the whole probe took
    };
    // A silent speed costs 1 s of pause and five 1-s reads.
    const std::vector<Row> rows = {
        {"ACK after noise", "\x11\x7F\x06", true, 1000},
        {"ACK as fifth byte", "\x11\x12\x13\x14\x06", true, 1000},
        {"ACK as sixth byte is too late", "\x11\x12\x13\x14\x15\x06", false, 19000},
        {"zero byte ends the wait at once", std::string(1, '\0'), false, 19000},
        {"no reply", "", false, 24000},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        const std::string port = "COM" + std::to_string(40 + i);
        auto& printer = addPrinter(port);
        const std::string reply = row.reply;
        // The hook answers each 0x05 byte with the row's reply. Other bytes fall through to the
        // emulator.
        printer.setRawHook([&printer, reply](uint8_t byte) {
            if (byte == 0x05) {
                printer.send(reply);
                return true;
            }
            return false;
        });
        const uint64_t start = clock.monotonicMs();
        EXPECT_EQ(ProbePort(*device, port, "COM"), row.found) << row.name;
        // Time is checked only on failure; a found printer ends the probe at the first speed.
        if (!row.found) {
            EXPECT_EQ(clock.monotonicMs() - start, row.clockMs) << row.name;
        }
    }
}

// Noise, a broken frame start, a stale answer first, and an answer 25 s late (inside the 30 s
// limit of 0x02) all still yield version 565.1.0.
TEST_F(DeviceTest, IdentificationSurvivesFaultsTheReceiveRulesAbsorb) {
    const std::vector<std::pair<const char*, std::function<void(emulator::Faults&)>>> rows = {
        {"noise", [](emulator::Faults& f) { f.noise = "\x11\xFE\x7F"; }},
        {"broken frame start", [](emulator::Faults& f) { f.noise = "\x02!02"; }},
        {"stale answer first", [](emulator::Faults& f) { f.staleAnswerFirst = true; }},
        {"answers 25 s late", [](emulator::Faults& f) { f.answerDelayMs = 25'000; }},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        PrinterConfig config = printerAt(57600);
        rows[i].second(config.faults);
        const std::string port = "COM" + std::to_string(50 + i);
        auto& printer = addPrinter(port, config);
        // ENQ answered at once, so that the faults meet the frames only.
        printer.setRawHook([&printer](uint8_t byte) {
            if (byte == 0x05) {
                printer.send("\x06");
                return true;
            }
            return false;
        });
        EXPECT_TRUE(ProbePort(*device, port, "COM")) << rows[i].first;
        EXPECT_EQ(device->VersionText(), "565.1.0") << rows[i].first;
    }
}

TEST_F(DeviceTest, VersionFieldsThatAreNotNumbersReadAsZero) {
    addPrinter("COM1", printerAt(57600, "3", {"565", "beta", ""}));
    ASSERT_TRUE(ProbePort(*device, "COM1", "COM"));
    EXPECT_EQ(device->VersionText(), "565.0.0");
}

// A map line containing "USBSER" in upper case makes the probe type "USB"; any other line,
// including the lower-case "usbser", gives "COM".
TEST_F(DeviceTest, UsbSerialLinesAreProbedWithTypeUsb) {
    addPrinter("COM7", printerAt(57600));
    addPrinter("COM1", printerAt(57600));
    struct Row {
        std::string line;
        std::string port;
        std::string type;
    };
    const std::vector<Row> rows = {
        {"\\Device\\USBSER000", "COM7", "USB"},
        {"\\Device\\Serial0", "COM1", "COM"},
        {"\\Device\\usbser001", "COM1", "COM"},  // the test is case-sensitive
    };
    for (const auto& row : rows) {
        test.registry.removeKey(platform::RegRoot::LocalMachine, kSerialCommKey);
        listPorts({{row.line, row.port}});
        EXPECT_TRUE(ScanAllPorts(*device, parts.sink)) << row.line;
        EXPECT_EQ(device->connectionType, row.type) << row.line;
        EXPECT_EQ(device->portNumberText, row.port.substr(3)) << row.line;
    }
}

// COM1 has no printer, so every read times out. That takes 24 s on the fake clock but under 2 s of
// real time, which shows the waits advance the fake clock rather than sleep. The 20 "Read 255"
// lines are 4 speeds × 5 reads.
TEST_F(DeviceTest, SilentPortCostsTwentyFourSecondsOfClockTime) {
    ports.attach("COM1", nullptr);
    listPorts({{"\\Device\\Serial0", "COM1"}});
    const auto wallStart = std::chrono::steady_clock::now();
    const uint64_t start = clock.monotonicMs();

    EXPECT_FALSE(ScanAllPorts(*device, parts.sink));

    EXPECT_EQ(clock.monotonicMs() - start, 24'000u);
    EXPECT_LT(std::chrono::steady_clock::now() - wallStart, std::chrono::seconds(2));
    EXPECT_EQ(countLog("Read 255"), 20u);
    // Opened at the first speed, then reopened at each speed of the table.
    EXPECT_EQ(ports.speedsSet("COM1"), (std::vector<uint32_t>{57600, 57600, 115200, 38400, 19200}));
}

// The LPT1 line is skipped without a status, yet it counts toward the total of three. Progress is
// the line index × 100 / 3, giving 0, 33, 66. COM4 refuses to open and still gets its status.
TEST_F(DeviceTest, ScanSkipsLinesWithoutComAndPortsThatDoNotOpen) {
    ports.refuseOpen("COM4", platform::err::kAccessDenied);
    addPrinter("COM6", printerAt(57600));
    listPorts(
        {{"\\Device\\Odd", "LPT1"}, {"\\Device\\Serial1", "COM4"}, {"\\Device\\Serial2", "COM6"}});
    devtest::RecordingSink sink;

    EXPECT_TRUE(ScanAllPorts(*device, sink));
    EXPECT_EQ(device->portNumberText, "6");
    EXPECT_EQ(sink.events, (std::vector<std::string>{"status Поиск устройства", "progress 0",
                                                     "status Проверка: COM4", "progress 33",
                                                     "status Проверка: COM6", "progress 66"}));
}

// The fixture lists no serial map, so the scan fails without trying a single port.
TEST_F(DeviceTest, NoSerialPortMapMeansNoProbe) {
    EXPECT_FALSE(ScanAllPorts(*device, parts.sink));
    EXPECT_TRUE(ports.openAttempts().empty());
}

// An empty type, or a name without a number from 0 to 255, is rejected before any open. The
// attempt is still logged, with the empty type at the end.
TEST_F(DeviceTest, ProbeRefusesEmptyTypesAndPortNamesWithoutANumber) {
    addPrinter("COM3", printerAt(57600));
    for (const auto& [name, type] : std::vector<std::pair<std::string, std::string>>{
             {"COM3", ""}, {"COMx", "COM"}, {"COM", "COM"}, {"COM300", "COM"}, {"COM-3", "COM"}}) {
        EXPECT_FALSE(ProbePort(*device, name, type)) << name << "/" << type;
    }
    EXPECT_TRUE(ports.openAttempts().empty());
    EXPECT_TRUE(logHas("Проверка: COM3, connectType "));
}

// Each line is "name:data\r\n". The over-long COM1234567890 and the unreadable value appear as
// their names alone, and all four lines count. A 99-byte buffer gives 0 and leaves the text empty.
TEST_F(DeviceTest, ListSerialPortsWritesNameColonDataLines) {
    listPorts({{"\\Device\\Serial0", "COM1"},
               {"\\Device\\USBSER000", "COM5"},
               {"\\Device\\Long", "COM1234567890"},
               {"\\Device\\Locked", "COM9"}});
    test.registry.refuseValueRead(platform::RegRoot::LocalMachine, kSerialCommKey,
                                  "\\Device\\Locked", platform::err::kAccessDenied);
    std::string buffer;
    EXPECT_EQ(ListSerialPorts(test.registry, buffer, 1024), 4);
    EXPECT_EQ(buffer,
              "\\Device\\Serial0:COM1\r\n\\Device\\USBSER000:COM5\r\n\\Device\\Long\r\n"
              "\\Device\\Locked\r\n");
    EXPECT_EQ(ListSerialPorts(test.registry, buffer, 99), 0);
    EXPECT_EQ(buffer, "");
}

// The listing returns all 120 lines even past the 1024-byte size. With ports 1 to 119 refusing to
// open, the scan still reaches COM120 at the end of the list.
TEST_F(DeviceTest, ListSerialPortsKeepsEveryLineWhenTheyExceedTheBuffer) {
    std::vector<std::pair<std::string, std::string>> many;
    for (int i = 1; i <= 120; ++i) {
        many.push_back(
            {"\\Device\\VirtualSerialPort" + std::to_string(i), "COM" + std::to_string(i)});
    }
    listPorts(many);
    addPrinter("COM120", printerAt(57600));
    std::string buffer;
    EXPECT_EQ(ListSerialPorts(test.registry, buffer, 1024), 120);
    EXPECT_GT(buffer.size(), 1024u);
    EXPECT_NE(buffer.find("\\Device\\VirtualSerialPort120:COM120\r\n"), std::string::npos);
    // The last port of a long list is still searched.
    for (int i = 1; i < 120; ++i) {
        ports.refuseOpen("COM" + std::to_string(i), platform::err::kFileNotFound);
    }
    EXPECT_TRUE(ScanAllPorts(*device, parts.sink));
    EXPECT_EQ(device->portNumberText, "120");
}

// --- behind the bridge ---

const char* kBridgeSettings =
    "physical_port=COM3\r\nphysical_port_baudrate=57600\r\nvirtual_port=COM10\r\n"
    "virtual_port_out=COM11\r\nvirtual_port_baudrate=57600\r\nlog_level=INFO\r\n"
    "fr_connection_type=COM\r\n";

// The printer on virtual_port_out COM11 is found without the map being scanned. COM11 is opened
// twice, COM1 never, and the bridge service receives no control.
TEST_F(DeviceTest, BridgeVirtualPortIsTriedFirstWithoutScanning) {
    installBridge(kBridgeSettings);
    addPrinter("COM11", printerAt(57600));
    listPorts({{"\\Device\\Serial0", "COM1"}});
    devtest::RecordingSink sink;

    const SearchOutcome outcome = searchPrinter(device->context().withSink(sink), *device);

    EXPECT_EQ(outcome.end, SearchEnd::Ok);
    EXPECT_EQ(outcome.port, ComPort(11));
    EXPECT_FALSE(outcome.bridgeStopped);
    EXPECT_TRUE(device->found);
    EXPECT_TRUE(device->viaBridge);
    EXPECT_EQ(device->portNumberText, "11");
    EXPECT_EQ(ports.openAttempts(), (std::vector<std::string>{"\\\\.\\COM11", "\\\\.\\COM11"}));
    EXPECT_EQ(sink.events,
              (std::vector<std::string>{"status Поиск устройства", "add 0",
                                        "status Поиск устройства с portRelay", "add 10", "add 10",
                                        "status Поиск устройства на порту COM11", "add 20"}));
    EXPECT_TRUE(test.services.controls().empty());
}

// With COM11 silent, the bridge's physical COM3 is probed next. The scan is skipped, so the COM5
// printer on the map is never opened.
TEST_F(DeviceTest, BridgePhysicalPortIsTriedWhenTheVirtualPortIsSilent) {
    installBridge(kBridgeSettings);
    ports.attach("COM11", nullptr);
    addPrinter("COM3", printerAt(57600));
    // A second printer on the map: found only if the search wrongly scanned after the bridge's
    // port.
    addPrinter("COM5", printerAt(57600));
    listPorts({{"\\Device\\Serial0", "COM5"}, {"\\Device\\Serial1", "COM3"}});

    EXPECT_EQ(searchPrinter(device->context(), *device).end, SearchEnd::Ok);

    EXPECT_TRUE(device->found);
    EXPECT_TRUE(device->viaBridge);
    EXPECT_EQ(device->portNumberText, "3");
    EXPECT_FALSE(parts.sink.hasStatus("Поиск устройства без portRelay"));
    for (const auto& attempt : ports.openAttempts()) {
        EXPECT_EQ(attempt.find("COM5"), std::string::npos) << attempt;
    }
}

// Neither of the bridge's ports answers, so the search falls back to the scan and finds COM5.
// viaBridge stays set.
TEST_F(DeviceTest, SilentBridgeStillMarksTheSearchAsViaBridgeAndScans) {
    installBridge(kBridgeSettings);
    addPrinter("COM5", printerAt(57600));
    listPorts({{"\\Device\\Serial0", "COM5"}});

    EXPECT_EQ(searchPrinter(device->context(), *device).end, SearchEnd::Ok);

    EXPECT_TRUE(device->found);
    EXPECT_TRUE(device->viaBridge);
    EXPECT_EQ(device->portNumberText, "5");
    EXPECT_TRUE(parts.sink.hasStatus("Поиск устройства без portRelay"));
}

// Without fr_connection_type the bridge's ports are not probed, even though COM11 has a printer.
// With the map empty the search ends NotFound and clears viaBridge.
TEST_F(DeviceTest, BridgeWithoutConnectionTypeProbesNothingBehindIt) {
    installBridge("virtual_port_out=COM11\r\nphysical_port=COM3\r\n");
    addPrinter("COM11", printerAt(57600));
    listPorts({});

    const SearchOutcome outcome = searchPrinter(device->context(), *device);

    EXPECT_EQ(outcome.end, SearchEnd::NotFound);
    EXPECT_FALSE(outcome.port);
    EXPECT_FALSE(device->found);
    EXPECT_FALSE(device->viaBridge);
    EXPECT_TRUE(ports.openAttempts().empty());
}

// Without a bridge, a viaBridge left over from before is cleared.
TEST_F(DeviceTest, WithoutBridgeTheSearchScansAndViaBridgeIsCleared) {
    device->viaBridge = true;
    addPrinter("COM5", printerAt(57600));
    listPorts({{"\\Device\\Serial0", "COM5"}});

    EXPECT_EQ(searchPrinter(device->context(), *device).end, SearchEnd::Ok);

    EXPECT_TRUE(device->found);
    EXPECT_FALSE(device->viaBridge);
}

// The update search stops the bridge service with exactly one stop control and then probes
// physical_port COM3. previousVirtualPort comes from cash_virtual_port_out.
TEST_F(DeviceTest, SearchForUpdateStopsTheBridgeAndProbesItsPhysicalPort) {
    installBridge(kBridgeSettings + std::string("cash_virtual_port_out=COM7\r\n"));
    addPrinter("COM3", printerAt(57600));

    EXPECT_TRUE(searchPrinterForUpdate(device->context(), *device).bridgeStopped)
        << "stopped the bridge";

    EXPECT_TRUE(device->found);
    EXPECT_TRUE(device->viaBridge);
    EXPECT_EQ(device->portNumberText, "3");
    ASSERT_EQ(test.services.controls().size(), 1u);
    EXPECT_EQ(test.services.controls()[0].code, platform::svc::kControlStop);
    EXPECT_EQ(test.services.state("PortRelay"), platform::svc::kStateStopped);
    EXPECT_EQ(device->previousVirtualPort, "COM7");
    const auto lines = logLines();
    const std::vector<std::string> head(lines.begin(), lines.begin() + 4);
    EXPECT_EQ(head, (std::vector<std::string>{"Поиск устройства", "Virtual COM old=COM7",
                                              "Open portRelay 0", "Stop portRelay 0"}));
}

// With no physical_port the search scans the map. previousVirtualPort falls back to
// virtual_port_out, after an empty "old=" line in the log.
TEST_F(DeviceTest, SearchForUpdateFallsBackToTheVirtualPortOutAndScans) {
    installBridge("virtual_port_out=COM11\r\nfr_connection_type=COM\r\n");
    addPrinter("COM5", printerAt(57600));
    listPorts({{"\\Device\\Serial0", "COM5"}});

    EXPECT_TRUE(searchPrinterForUpdate(device->context(), *device).bridgeStopped)
        << "stopped the bridge";

    EXPECT_TRUE(device->found);
    EXPECT_EQ(device->portNumberText, "5");
    EXPECT_EQ(device->previousVirtualPort, "COM11");
    EXPECT_TRUE(logHas("Virtual COM old="));
    EXPECT_TRUE(logHas("Virtual COM=COM11"));
    EXPECT_EQ(test.services.controls().size(), 1u);
}

// The service's key exists but the service does not, so 1060 is logged for both the open and the
// stop and nothing is stopped. viaBridge is set whether or not a bridge exists.
TEST_F(DeviceTest, SearchForUpdateLogsServiceErrorsAndAlwaysSetsViaBridge) {
    // Key present, service unknown to the SCM.
    test.registry.createKey(platform::RegRoot::LocalMachine, kPortRelayServiceKey);
    EXPECT_FALSE(searchPrinterForUpdate(device->context(), *device).bridgeStopped)
        << "stopped nothing";
    EXPECT_FALSE(device->found);
    EXPECT_TRUE(device->viaBridge);
    EXPECT_TRUE(logHas("Open portRelay 1060"));
    EXPECT_TRUE(logHas("Stop portRelay 1060"));

    // No bridge at all.
    test.registry.removeKey(platform::RegRoot::LocalMachine, kPortRelayServiceKey);
    device->viaBridge = false;
    EXPECT_FALSE(searchPrinterForUpdate(device->context(), *device).bridgeStopped)
        << "stopped nothing";
    EXPECT_TRUE(device->viaBridge);
}

// Reset clears what identification filled in but keeps viaBridge and the "USB" connection type.
TEST_F(DeviceTest, ResetKeepsBridgeFlagAndConnectionType) {
    addPrinter("COM3", printerAt(115200, "8", {"665", "4", "32"}));
    ASSERT_TRUE(ProbePort(*device, "COM3", "USB"));
    device->viaBridge = true;
    device->Reset();
    EXPECT_FALSE(device->found);
    EXPECT_EQ(device->modelCode, 0);
    EXPECT_EQ(device->modelName, "");
    EXPECT_EQ(device->VersionText(), "0.0.0");
    EXPECT_EQ(device->portNumberText, "");
    EXPECT_EQ(device->speedIndex, 0u);
    EXPECT_TRUE(device->viaBridge);
    EXPECT_EQ(device->connectionType, "USB");
}

// Status text goes to the log only and progress is dropped. Steps and results pass on to the inner
// sink, whose event lines show them as numbers.
TEST_F(DeviceTest, StatusToLogSinkLogsStatusDropsProgressAndPassesStepsAndResultsOn) {
    StatusToLogSink sink(log, parts.sink);
    sink.SetStatus("Поиск устройства");
    sink.SetProgress(50);
    sink.AddProgress(10);
    sink.Step(StepCode::SearchBegin);
    sink.SetResult(ResultCode::PrinterNotFound);
    EXPECT_EQ(logLines(), std::vector<std::string>{"Поиск устройства"});
    EXPECT_EQ(parts.sink.events, (std::vector<std::string>{"step 4", "result 7"}));
}

// During the update search, each port's status reaches only the log; the context's own sink gets
// no events.
TEST_F(DeviceTest, SearchForUpdateScansWithItsStatusInTheLogOnly) {
    addPrinter("COM5", printerAt(57600));
    listPorts({{"\\Device\\Serial0", "COM4"}, {"\\Device\\Serial1", "COM5"}});

    EXPECT_EQ(searchPrinterForUpdate(device->context(), *device).end, SearchEnd::Ok);

    EXPECT_EQ(device->portNumberText, "5");
    EXPECT_TRUE(logHas("Проверка: COM4"));
    EXPECT_TRUE(logHas("Проверка: COM5"));
    EXPECT_TRUE(parts.sink.events.empty()) << parts.sink.events.front();
}

}  // namespace
