// Identification and printing over a real pseudo-terminal through the POSIX serial backend, as
// the installer does on a COM port. Real time: the first speed's one-second pause.

#include <gtest/gtest.h>

#include <memory>

#include "installer/device/device.h"
#include "installer/device/port_scan.h"
#include "platform/posix/posix_clock.h"
#include "platform/posix/posix_serial.h"
#include "platform/posix/posix_text.h"
#include "tests/fakes/fake_platform.h"
#include "tests/support/pty_com_port.h"
#include "tests/support/test_context.h"

namespace {

// Fixture for one end-to-end run: the constructor hands the real POSIX clock, text and serial
// backends to the fake platform, then SetUp builds a virtual printer of model "4", version
// 565.1.0, and exposes it through a pseudo-terminal as COM5. The test lists COM5 in the registry,
// scans, checks every identification field, then prints two lines and reads the printer's one
// document back. TearDown closes the pseudo-terminal after each test.
class PtyIdentifyTest : public ::testing::Test {
protected:
    PtyIdentifyTest() {
        test.useSerialPorts(serial);
        test.useClock(clock);
        test.useText(text);
    }

    void SetUp() override {
        emulator::PrinterConfig config;
        config.model = "4";
        config.version = {"565", "1", "0"};
        printer_ = std::make_unique<emulator::VirtualPrinter>(clock, text, config);
        ASSERT_NO_FATAL_FAILURE(port_.open(*printer_, "COM5"));
    }

    void TearDown() override { port_.close(); }

    platform::PosixClock clock;
    platform::PosixText text;
    platform::PosixSerialPorts serial;
    fakes::FakePlatform test;
    // Declared after test because its initializer reads test.files, and members are constructed in
    // declaration order.
    TLogFile log{test.files, clock, text};  // never opened: nothing is written
    testsupport::ContextParts parts;
    std::unique_ptr<emulator::VirtualPrinter> printer_;

private:
    testsupport::PtyComPort port_;
};

TEST_F(PtyIdentifyTest, ScanFindsAndIdentifiesThePrinterThenPrints) {
    // The scan only visits ports named in the serial map key, so without this value the
    // pseudo-terminal would never be tried.
    test.registry.setString(platform::RegRoot::LocalMachine, kSerialCommKey, "\\Device\\Serial0",
                            "COM5");
    Device device(parts.context(test.platform(), log));
    ASSERT_TRUE(ScanAllPorts(device, parts.sink));
    EXPECT_TRUE(device.found);
    EXPECT_EQ(device.portNumberText, "5");
    // Index 0 means the printer answered at the first speed tried, the one with the one-second
    // pause.
    EXPECT_EQ(device.speedIndex, 0u);
    EXPECT_EQ(device.modelCode, 4);
    EXPECT_EQ(device.modelName, "Остра Принт 57 Плюс Ф");
    EXPECT_EQ(device.VersionText(), "565.1.0");
    EXPECT_TRUE(device.FirmwareIsCurrent());

    ASSERT_TRUE(device.PrintLines("COM5", {"Порт: COM11", "Скорость: 57600"}));
    const auto documents = printer_->documents();
    ASSERT_EQ(documents.size(), 1u);
    EXPECT_TRUE(documents[0].closed);
    EXPECT_EQ(documents[0].lines.at(0).text, "Порт: COM11");
}

}  // namespace
