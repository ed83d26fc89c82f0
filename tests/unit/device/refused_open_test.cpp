// unit: a port whose open the system refuses: why, in the log, in the record and in the search's
// ending. Another program's open holds a port as on Windows (err::kAccessDenied to every other
// open until it closes).

#include <memory>
#include <string>
#include <vector>

#include "installer/services/printer_search.h"
#include "platform/result.h"
#include "tests/unit/device/device_fixture.h"

namespace {

using devtest::DeviceTest;

// How COM3's open is refused, and what the log and the search's ending say of it.
struct RefusalRow {
    const char* name;
    uint32_t code;  // err::kAccessDenied: another open holds the port; 0: no such port at all
    // The exact log line expected; the number in parentheses is the code the open ended with, so
    // the row with code 0 logs 2, the code of a port that is not there at all.
    const char* logged;
    // Only the two codes that mean another open holds the port end as PortHeld; a missing path or
    // a driver failure ends as NotFound.
    SearchEnd end;
};

const RefusalRow kRefusals[] = {
    {"HeldByAnotherProgram", platform::err::kAccessDenied,
     "Порт COM3 занят другой программой (ошибка 5)", SearchEnd::PortHeld},
    {"SharedOpenRefused", platform::err::kSharingViolation,
     "Порт COM3 занят другой программой (ошибка 32)", SearchEnd::PortHeld},
    {"NotPresent", 0, "Порт COM3 отсутствует (ошибка 2)", SearchEnd::NotFound},
    {"PathNotPresent", platform::err::kPathNotFound, "Порт COM3 отсутствует (ошибка 3)",
     SearchEnd::NotFound},
    {"DriverFailure", platform::err::kGenFailure, "Порт COM3 не открыт (ошибка 31)",
     SearchEnd::NotFound},
};

// Runs the one parameterised test once for each kRefusals row, with the DeviceTest helpers for
// ports, printers and the log.
class RefusedOpen : public DeviceTest, public ::testing::WithParamInterface<RefusalRow> {};

TEST_P(RefusedOpen, IsLoggedWithItsReasonAndDecidesTheSearchsEnding) {
    const RefusalRow& row = GetParam();
    listPorts({{"\\Device\\Serial0", "COM3"}});
    // Keeps the other program's open alive for the whole search; releasing it earlier would free
    // COM3 and the printer would be found.
    std::unique_ptr<platform::SerialPort> holder;
    // Access denied is produced by really holding an open port, because the fake refuses every
    // second open while one is held.
    if (row.code == platform::err::kAccessDenied) {
        // A printer behind the port, held by another program for the whole search.
        addPrinter("COM3");
        auto opened = ports.open("\\\\.\\COM3");
        ASSERT_TRUE(opened);
        holder = std::move(opened.value());
    } else if (row.code != 0) {
        ports.attach("COM3", nullptr);
        ports.refuseOpen("COM3", row.code);
    }

    const SearchOutcome outcome = searchPrinter(device->context(), *device);

    EXPECT_EQ(outcome.end, row.end);
    EXPECT_FALSE(device->found);
    EXPECT_TRUE(logHas(row.logged)) << "log:\n" << testing::PrintToString(logLines());
    ASSERT_EQ(device->portsNotOpened.size(), 1u);
    EXPECT_EQ(device->portsNotOpened[0].port, ComPort(3));
    // A port that was never attached is recorded as kFileNotFound, the same code that appears as 2
    // in the NotPresent log line.
    EXPECT_EQ(device->portsNotOpened[0].code,
              row.code == 0 ? platform::err::kFileNotFound : row.code);
    // Only a held port carries its code and port into the outcome; every NotFound ending leaves
    // outcome.port empty.
    if (row.end == SearchEnd::PortHeld) {
        EXPECT_EQ(outcome.code, row.code);
        EXPECT_EQ(outcome.port, ComPort(3));
    } else {
        EXPECT_FALSE(outcome.port);
    }
}

// Names each instance after its row, e.g.
// EveryReason/RefusedOpen.IsLoggedWithItsReasonAndDecidesTheSearchsEnding/HeldByAnotherProgram.
INSTANTIATE_TEST_SUITE_P(EveryReason, RefusedOpen, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<RefusalRow>& info) {
                             return std::string(info.param.name);
                         });

// Holds a port as another program does, until the test ends.
class HeldPorts : public DeviceTest {
protected:
    // Opens through the same device path form the search uses, so the search's own open of that
    // port is refused with access denied.
    void hold(const std::string& name) {
        auto opened = ports.open("\\\\.\\" + name);
        // An ASSERT inside a void helper returns only from the helper, so the calling test goes on
        // after the failure is reported.
        ASSERT_TRUE(opened) << name;
        held_.push_back(std::move(opened.value()));
    }
    // Destroying the handles closes them, freeing the ports for a later search in the same test.
    void releaseAll() { held_.clear(); }

private:
    std::vector<std::unique_ptr<platform::SerialPort>> held_;
};

TEST_F(HeldPorts, HeldPortEndsTheSearchWithItsCodeAndPort) {
    addPrinter("COM3");
    listPorts({{"\\Device\\Serial0", "COM3"}});
    hold("COM3");

    const SearchOutcome outcome = searchPrinter(device->context(), *device);

    EXPECT_EQ(outcome.end, SearchEnd::PortHeld);
    // 5 is the access-denied code, the number the log line for a held port shows.
    EXPECT_EQ(outcome.code, 5u);
    EXPECT_EQ(outcome.port, ComPort(3));
    EXPECT_FALSE(outcome.ok());
}

// A held port is only remembered: the scan goes on, and a printer found on COM5 makes the ending
// Ok with code 0.
TEST_F(HeldPorts, PrinterOnAnotherPortWinsOverAHeldOne) {
    addPrinter("COM3");
    addPrinter("COM5");
    listPorts({{"\\Device\\Serial0", "COM3"}, {"\\Device\\Serial1", "COM5"}});
    hold("COM3");

    const SearchOutcome outcome = searchPrinter(device->context(), *device);

    EXPECT_EQ(outcome.end, SearchEnd::Ok);
    EXPECT_EQ(outcome.code, 0u);
    EXPECT_EQ(outcome.port, ComPort(5));
    EXPECT_TRUE(device->found);
    EXPECT_EQ(device->portNumberText, "5");
    EXPECT_TRUE(logHas("Порт COM3 занят другой программой (ошибка 5)"));
}

// COM1 opens but stays silent, COM4 has a printer but is held, COM9 is listed but absent, and COM7
// is held with nothing behind it.
TEST_F(HeldPorts, EveryHeldPortIsNamedAndTheFirstDecidesTheEnding) {
    ports.attach("COM1", nullptr);  // silent: opens, answers nothing
    addPrinter("COM4");
    ports.attach("COM7", nullptr);
    listPorts({{"\\Device\\Serial0", "COM1"},
               {"\\Device\\Serial1", "COM4"},
               {"\\Device\\Serial2", "COM9"},  // listed, not there
               {"\\Device\\Serial3", "COM7"}});
    // Held in the order COM7 then COM4, yet the outcome names COM4, because the ending follows the
    // registry map's order and not the order of holding.
    hold("COM7");
    hold("COM4");

    const SearchOutcome outcome = searchPrinter(device->context(), *device);

    EXPECT_EQ(outcome.end, SearchEnd::PortHeld);
    EXPECT_EQ(outcome.port, ComPort(4)) << "the first held port in the map's order";
    // heldPorts leaves out COM9, which is in portsNotOpened as absent, so only the two held ports
    // are named.
    EXPECT_EQ(heldPorts(device->portsNotOpened), (std::vector<ComPort>{ComPort(4), ComPort(7)}));
    EXPECT_EQ(heldPortsText(heldPorts(device->portsNotOpened)),
              "Порты COM4, COM7 заняты другой программой");
    EXPECT_TRUE(logHas("Порт COM9 отсутствует (ошибка 2)"));
}

// The bridge's physical port is COM3; the update search stops the bridge, then meets the cash
// software's hold twice, once behind the bridge and once in the scan.
TEST_F(HeldPorts, SearchForUpdateNamesTheHeldPhysicalPortOnce) {
    installBridge("physical_port=COM3\r\nvirtual_port_out=COM11\r\nfr_connection_type=COM\r\n");
    addPrinter("COM3");
    listPorts({{"\\Device\\Serial0", "COM3"}});
    hold("COM3");  // the cash software, not the bridge: stopping the bridge does not free it

    const SearchOutcome outcome = searchPrinterForUpdate(device->context(), *device);

    EXPECT_EQ(outcome.end, SearchEnd::PortHeld);
    EXPECT_EQ(outcome.port, ComPort(3));
    EXPECT_TRUE(outcome.bridgeStopped);
    // Probed behind the bridge and again in the scan: one port, named once in the record.
    EXPECT_EQ(device->portsNotOpened.size(), 1u);
    EXPECT_EQ(countLog("Порт COM3 занят другой программой (ошибка 5)"), 2u);
}

TEST_F(HeldPorts, TheBridgesOwnPhysicalPortIsNotAnotherProgramsHold) {
    // Both passes share the fixture, so each pass must end by releasing and detaching what it set
    // up before the next one attaches again.
    for (const bool cashSoftwareHoldsCom4 : {false, true}) {
        SCOPED_TRACE(cashSoftwareHoldsCom4 ? "COM4 held too" : "COM3 alone");
        installBridge("physical_port=COM3\r\nvirtual_port_out=COM11\r\nfr_connection_type=COM\r\n");
        ports.attach("COM4", nullptr);
        listPorts({{"\\Device\\Serial0", "COM3"}, {"\\Device\\Serial1", "COM4"}});
        ports.attach("COM3", nullptr);
        // COM3 is the bridge's physical port, so its hold is logged as the bridge service's and
        // never counts as another program's: alone it ends NotFound, and with COM4 held the ending
        // names COM4.
        hold("COM3");  // the bridge's running service
        if (cashSoftwareHoldsCom4) {
            hold("COM4");
        }

        const SearchOutcome outcome = searchPrinter(device->context(), *device);

        if (cashSoftwareHoldsCom4) {
            EXPECT_EQ(outcome.end, SearchEnd::PortHeld);
            EXPECT_EQ(outcome.port, ComPort(4));
        } else {
            EXPECT_EQ(outcome.end, SearchEnd::NotFound);
        }
        EXPECT_TRUE(
            logHas("Порт COM3 занят службой PortRelay (физический порт моста), не другой "
                   "программой"));
        // Without this, the next pass's hold would be refused because these opens would still hold
        // the ports.
        releaseAll();
        ports.detach("COM3");
        ports.detach("COM4");
    }
}

// The second search starts without the first one's record, so the freed port ends with an empty
// portsNotOpened.
TEST_F(HeldPorts, SearchAgainAfterThePortIsFreedFindsThePrinterAndForgetsTheHold) {
    addPrinter("COM3");
    listPorts({{"\\Device\\Serial0", "COM3"}});
    hold("COM3");
    ASSERT_EQ(searchPrinter(device->context(), *device).end, SearchEnd::PortHeld);

    releaseAll();
    const SearchOutcome outcome = searchPrinter(device->context(), *device);

    EXPECT_EQ(outcome.end, SearchEnd::Ok);
    EXPECT_EQ(outcome.port, ComPort(3));
    EXPECT_TRUE(device->portsNotOpened.empty());
}

}  // namespace
