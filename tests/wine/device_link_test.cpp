// The printer link through the Win32 serial backend: the virtual printer runs on a
// pseudo-terminal that the wine prefix shows as a COM port (VELMORA_TEST_PRINTER_COM, e.g. COM8),
// serving model 3 with firmware 565.1.0 at 57600 bit/s.

#include <gtest/gtest.h>

#include <cstdlib>

#include "installer/device/device.h"
#include "installer/device/port_probe.h"
#include "installer/device/port_scan.h"
#include "platform/win32/win32_clock.h"
#include "platform/win32/win32_serial.h"
#include "platform/win32/win32_text.h"
#include "tests/fakes/fake_platform.h"
#include "tests/support/test_context.h"

namespace {

// A real Win32 serial backend, clock and text are placed in an otherwise fake platform, so the
// device code talks to the virtual printer on an actual COM port.
class DeviceLinkTest : public ::testing::Test {
protected:
    // The real backends are wired into the fake platform once, at construction, before SetUp reads
    // the port name.
    DeviceLinkTest() {
        test.useSerialPorts(serial);
        test.useClock(clock);
        test.useText(text);
    }

    void SetUp() override {
        const char* com = std::getenv("VELMORA_TEST_PRINTER_COM");
        if (!com || !*com) {
            GTEST_SKIP() << "VELMORA_TEST_PRINTER_COM is not set: no virtual printer on a COM port";
        }
        port_ = com;
    }

    platform::Win32Clock clock;
    platform::Win32Text text;
    platform::Win32SerialPorts serial;
    fakes::FakePlatform test;
    TLogFile log{test.files, clock, text};  // never opened: nothing is written
    testsupport::ContextParts parts;
    std::string port_;

    // Each call builds a fresh operation context from the same parts and log.
    OperationContext context() { return parts.context(test.platform(), log); }
};

TEST_F(DeviceLinkTest, ProbeIdentifiesThePrinterOnItsComPort) {
    Device device(context());
    ASSERT_TRUE(ProbePort(device, port_, "COM"));
    EXPECT_TRUE(device.found);
    // portNumberText holds the port's name without its "COM" prefix; for example, "COM8" gives
    // "8".
    EXPECT_EQ(device.portNumberText, port_.substr(3));
    EXPECT_EQ(device.speedIndex, 0u);
    EXPECT_EQ(device.modelCode, 3);
    EXPECT_EQ(device.modelName, "Остра Принт 57 Ф");
    EXPECT_EQ(device.VersionText(), "565.1.0");
    EXPECT_EQ(device.StateBits(), 0x0D);
}

TEST_F(DeviceLinkTest, ScanFindsItThroughTheSerialPortMapAndItPrints) {
    // Enters the port in the serial-port map under \Device\Serial0, so that the scan finds it
    // through the registry and not by name.
    test.registry.setString(platform::RegRoot::LocalMachine, kSerialCommKey, "\\Device\\Serial0",
                            port_);
    Device device(context());
    ASSERT_TRUE(ScanAllPorts(device, parts.sink));
    EXPECT_EQ(device.connectionType, "COM");
    EXPECT_TRUE(device.PrintLines(port_, {"Порт: COM11", "Скорость: 57600"}));
    EXPECT_TRUE(device.UpdateConfiguration());
    std::string id, model, name;
    EXPECT_TRUE(device.ReadCabinetData(id, model, name));
    // Only a non-empty identifier is checked; model and name are read but not compared.
    EXPECT_FALSE(id.empty());
}

}  // namespace
