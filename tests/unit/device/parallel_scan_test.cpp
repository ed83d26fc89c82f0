// The scan of every serial port, probed side by side: the time of the slowest port, and the port,
// the record, the log and the reports of the one-after-another scan. The clock gives every worker
// thread a time of its own, so the time a scan takes is the latest any thread reached.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "installer/device/port_scan.h"
#include "tests/unit/device/device_fixture.h"

namespace {

using devtest::DeviceTest;
using emulator::PrinterConfig;

constexpr uint64_t kSilentPortMs = 24000;  // four speeds: 1 s pause and five 1-s reads each

PrinterConfig printer(uint32_t baud, std::string model, std::vector<std::string> version) {
    PrinterConfig config;
    config.baudRate = baud;
    config.model = std::move(model);
    config.version = std::move(version);
    return config;
}

// Log entries that do not carry the frames' random packet numbers.
std::vector<std::string> withoutFrames(const std::vector<std::string>& lines) {
    std::vector<std::string> kept;
    for (const auto& line : lines) {
        if (line.rfind("[", 0) != 0 && line.rfind("Receive from device <<<", 0) != 0) {
            kept.push_back(line);
        }
    }
    return kept;
}

class ParallelScanTest : public DeviceTest {
protected:
    // A scan by a device of its own with the given bound on workers; what it logged.
    std::vector<std::string> scanWith(uint32_t workers, std::unique_ptr<Device>& scanner) {
        parts.settings.scanWorkers = workers;
        scanner = std::make_unique<Device>(context());
        const size_t before = logLines().size();
        static_cast<void>(ScanAllPorts(*scanner, parts.sink));
        const auto lines = logLines();
        return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(before),
                                        lines.end());
    }

    void expectAllClosed(const std::vector<std::string>& names) {
        for (const auto& name : names) {
            EXPECT_FALSE(ports.isOpen(name)) << name;
        }
    }
};

TEST_F(ParallelScanTest, FiveSilentPortsBeforeThePrinterCostOneSilentPortsTime) {
    const std::vector<std::string> names = {"COM1", "COM2", "COM3", "COM4", "COM5", "COM6"};
    std::vector<std::pair<std::string, std::string>> map;
    for (size_t i = 0; i < 5; ++i) {
        ports.attach(names[i], nullptr);
        map.push_back({"\\Device\\Serial" + std::to_string(i), names[i]});
    }
    addPrinter("COM6", printer(57600, "8", {"665", "4", "32"}));
    map.push_back({"\\Device\\USBSER000", "COM6"});
    listPorts(map);
    clock.splitThreads();
    const uint64_t start = clock.latestMs();

    EXPECT_TRUE(ScanAllPorts(*device, parts.sink));

    const uint64_t took = clock.latestMs() - start;
    EXPECT_GE(took, kSilentPortMs);
    EXPECT_LT(took, kSilentPortMs + kSilentPortMs / 2) << "one after another: 5 x 24 s";
    EXPECT_EQ(device->portNumberText, "6");
    EXPECT_EQ(device->connectionType, "USB");
    EXPECT_EQ(device->modelCode, 8);
    EXPECT_EQ(device->VersionText(), "665.4.32");
    for (size_t i = 0; i < 5; ++i) {
        // Every earlier port was probed to the end before the printer was taken.
        EXPECT_EQ(countLog("Проверка: " + names[i] + ", connectType COM"), 1u) << names[i];
        EXPECT_EQ(ports.speedsSet(names[i]).back(), 19200u) << names[i];
    }
    expectAllClosed(names);
}

// Two printers: the earlier port in the map decides, although the later one answers at once and
// the earlier only at its last speed. Port, record, log and reports are the sequential scan's.
TEST_F(ParallelScanTest, TwoPrintersGiveTheSequentialScansPortRecordLogAndReports) {
    ports.attach("COM1", nullptr);
    addPrinter("COM3", printer(19200, "3", {"565", "1", "0"}));
    addPrinter("COM4", printer(57600, "8", {"665", "4", "32"}));
    ports.attach("COM7", nullptr);
    listPorts({{"\\Device\\Serial0", "COM1"},
               {"\\Device\\VSPort", "LPT1"},
               {"\\Device\\USBSER000", "COM3"},
               {"\\Device\\Serial1", "COM4"},
               {"\\Device\\Serial2", "COM7"}});
    const std::vector<std::string> names = {"COM1", "COM3", "COM4", "COM7"};

    std::unique_ptr<Device> sequential;
    const auto sequentialLog = scanWith(1, sequential);
    const auto sequentialReports = parts.sink.events;
    expectAllClosed(names);
    parts.sink.events.clear();
    std::unique_ptr<Device> parallel;
    // Each probe keeps a time of its own, as on a real clock: on one shared clock the silent ports'
    // waits would run out the printers' read time-outs when the threads happen to interleave so.
    clock.splitThreads();
    const auto parallelLog = scanWith(8, parallel);
    expectAllClosed(names);

    for (const Device* d : {sequential.get(), parallel.get()}) {
        EXPECT_TRUE(d->found);
        EXPECT_EQ(d->portNumberText, "3");
        EXPECT_EQ(d->speedIndex, 3u);
        EXPECT_EQ(d->connectionType, "USB");
        EXPECT_EQ(d->modelCode, 3);
        EXPECT_EQ(d->VersionText(), "565.1.0");
    }
    EXPECT_EQ(parallel->modelName, sequential->modelName);
    EXPECT_EQ(parallel->StateBits(), sequential->StateBits());
    EXPECT_EQ(withoutFrames(parallelLog), withoutFrames(sequentialLog));
    EXPECT_EQ(parts.sink.events, sequentialReports);
    EXPECT_EQ(
        parts.sink.events,
        (std::vector<std::string>{"status Поиск устройства", "progress 0", "status Проверка: COM1",
                                  "progress 0", "status Проверка: COM3", "progress 40"}));
}

// The log shows each port's lines together, in the map's order, whatever order the probes end
// in; a port after the one that answered leaves no lines.
TEST_F(ParallelScanTest, LogLinesAreGroupedPerPortInTheMapsOrder) {
    ports.attach("COM2", nullptr);
    addPrinter("COM5", printer(38400, "5", {"565", "2", "17"}));
    addPrinter("COM6", printer(57600, "4", {"565", "1", "0"}));
    listPorts({{"\\Device\\Serial0", "COM2"},
               {"\\Device\\Serial1", "COM5"},
               {"\\Device\\Serial2", "COM6"}});

    EXPECT_TRUE(ScanAllPorts(*device, parts.sink));

    std::vector<std::string> owners;  // the port each "try" line belongs to
    std::string current;
    for (const auto& line : logLines()) {
        if (line.rfind("Проверка: COM", 0) == 0 &&
            line.find(", connectType") != std::string::npos) {
            current = line.substr(std::string("Проверка: ").size(), 4);
            owners.push_back("header " + current);
        } else if (line.rfind("try  ", 0) == 0 && line != "try  write") {
            owners.push_back(current + " " + line.substr(5));
        }
    }
    EXPECT_EQ(owners, (std::vector<std::string>{"header COM2", "COM2 57600", "COM2 115200",
                                                "COM2 38400", "COM2 19200", "header COM5",
                                                "COM5 57600", "COM5 115200", "COM5 38400"}));
    EXPECT_FALSE(logHas("Модель устройства: Остра Принт 57 Плюс Ф"));
    EXPECT_TRUE(logHas("Модель устройства: Остра Принт 80 Плюс Ф"));
    EXPECT_EQ(device->portNumberText, "5");
    for (const char* name : {"COM2", "COM5", "COM6"}) {
        EXPECT_FALSE(ports.isOpen(name)) << name;
    }
}

// Every held line carries the time its probe made it, not the time the scan wrote it: the two
// silent ports are probed side by side, each speed a reopening pause and five one-second reads
// after the one before.
TEST_F(ParallelScanTest, HeldLinesCarryTheTimeTheyWereMade) {
    ports.attach("COM1", nullptr);
    ports.attach("COM2", nullptr);
    listPorts({{"\\Device\\Serial0", "COM1"}, {"\\Device\\Serial1", "COM2"}});
    clock.splitThreads();

    EXPECT_FALSE(ScanAllPorts(*device, parts.sink));

    // Each port's "try  <speed>" lines with their stamps, by port.
    std::map<std::string, std::vector<std::string>> stamped;
    std::string current;
    const std::string content = test.files.content(kLogPath).value_or("");
    for (size_t start = 0; start < content.size();) {
        const size_t end = content.find("\r\n", start);
        const std::string line = content.substr(start, end - start);
        start = end == std::string::npos ? content.size() : end + 2;
        const std::string text = line.size() >= 10 ? line.substr(10) : line;
        if (text.rfind("Проверка: COM", 0) == 0 &&
            text.find(", connectType") != std::string::npos) {
            current = text.substr(std::string("Проверка: ").size(), 4);
        } else if (text.rfind("try  ", 0) == 0 && text != "try  write") {
            stamped[current].push_back(line.substr(0, 8) + " " + text.substr(5));
        }
    }
    const std::vector<std::string> expected = {"14:03:07 57600", "14:03:13 115200",
                                               "14:03:19 38400", "14:03:25 19200"};
    EXPECT_EQ(stamped["COM1"], expected);
    EXPECT_EQ(stamped["COM2"], expected);
}

// Once an earlier port has answered, a later probe stops at its next read and closes its port:
// it tries no further speed. The later printer holds its ENQ until the earlier port is done.
TEST_F(ParallelScanTest, ALaterProbeStopsAtItsNextReadOnceAnEarlierPortAnswered) {
    auto& first = addPrinter("COM1", printer(57600, "8", {"665", "4", "32"}));
    auto& later = addPrinter("COM2", printer(19200, "3", {"565", "1", "0"}));
    later.setRawHook([&](uint8_t) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while ((first.commands().size() < 2 || ports.isOpen("COM1")) &&
               std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return false;
    });
    listPorts({{"\\Device\\Serial0", "COM1"}, {"\\Device\\Serial1", "COM2"}});

    EXPECT_TRUE(ScanAllPorts(*device, parts.sink));

    EXPECT_EQ(device->portNumberText, "1");
    EXPECT_EQ(ports.speedsSet("COM2").back(), 57600u);
    EXPECT_TRUE(later.commands().empty());
    EXPECT_FALSE(ports.isOpen("COM1"));
    EXPECT_FALSE(ports.isOpen("COM2"));
    EXPECT_FALSE(logHas("Проверка: COM2, connectType COM"));
}

// A probe that throws on its worker (memory exhausted) ends neither the program nor the scan: that
// port counts as not answering, its entries say why, and the next port's printer is found.
TEST_F(ParallelScanTest, AProbeThatThrowsCountsAsAPortThatDoesNotAnswer) {
    auto& broken = addPrinter("COM1", printer(57600, "8", {"665", "4", "32"}));
    broken.setRawHook([](uint8_t) -> bool { throw std::bad_alloc(); });
    addPrinter("COM2", printer(19200, "3", {"565", "1", "0"}));
    listPorts({{"\\Device\\Serial0", "COM1"}, {"\\Device\\Serial1", "COM2"}});

    for (uint32_t workers : {1u, 8u}) {
        SCOPED_TRACE("workers " + std::to_string(workers));
        std::unique_ptr<Device> scanner;
        const auto lines = scanWith(workers, scanner);

        EXPECT_TRUE(scanner->found);
        EXPECT_EQ(scanner->portNumberText, "2");
        EXPECT_EQ(scanner->modelCode, 3);
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            "Проверка COM1 прервана исключением: std::bad_alloc"),
                  lines.end());
        expectAllClosed({"COM1", "COM2"});
    }
}

}  // namespace
