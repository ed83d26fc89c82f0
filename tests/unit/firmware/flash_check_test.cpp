// Where the update looks for the printer once it has restarted from its loader into the new
// firmware: a USB printer leaves the bus and may come back later, or under another number.

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "installer/firmware/com_update.h"
#include "tests/unit/firmware/firmware_fixture.h"

namespace {

using emulator::LoaderConfig;
using emulator::PrinterConfig;
using fwtest::FirmwareTest;

// Where the printer comes back after its restart into the new firmware, and what the update
// then reports.
struct ReturnCase {
    const char* name;
    std::optional<std::string> backAs;  // none: it never comes back
    uint64_t gapMs;                     // after its restart
    bool secondPrinter;  // another printer on COM5, there before the update, runs the image
    FlashEnd end;
    uint8_t port;
    const char* line;
};

void PrintTo(const ReturnCase& row, std::ostream* out) {
    *out << row.name;
}

class FlashCheckTest : public FirmwareTest, public ::testing::WithParamInterface<ReturnCase> {
protected:
    void SetUp() override {
        FirmwareTest::SetUp();
        device = std::make_unique<Device>(task());
        device->found = true;
        device->modelCode = 8;
        device->versionMajor = 565;
        device->portNumberText = "4";
        device->speedIndex = 3;
        device->connectionType = "USB";
        image = fwtest::makeImage(2000, 0x04);
        addImage(image, kZentorImage);
    }

    // A Zentor 2F of firmware version at 19200 on port whose loader boots 565.1.0 once flashed.
    Printer& addZentor(const std::string& port, std::vector<std::string> version) {
        PrinterConfig config;
        config.baudRate = 19200;
        config.model = "8";
        config.version = std::move(version);
        LoaderConfig loaderConfig;
        loaderConfig.deviceType = 0x04;
        loaderConfig.flashedVersion = {"565", "1", "0"};
        return addPrinter(port, config, loaderConfig);
    }

    // When the printer restarts into its new firmware, COM4 goes (once the flash has closed it:
    // the answer to FINISH is read first); the printer comes back as backAs once gapMs have
    // passed on the clock (never when none).
    void leaveOnRestart(Printer& printer, std::optional<std::string> backAs, uint64_t gapMs) {
        printer.loader.setFirmwareRestartObserver([this, &printer, backAs, gapMs] {
            const uint64_t backAt = clock.monotonicMs() + gapMs;
            faultyPorts.setBeforeOpen(
                [this, &printer, backAs, backAt, gone = false](const std::string&) mutable {
                    if (!gone) {
                        ports.detach("COM4");
                        gone = true;
                    }
                    if (backAs && clock.monotonicMs() >= backAt) {
                        ports.attach(*backAs, &printer.printer);
                        faultyPorts.setBeforeOpen(nullptr);  // ends this hook: nothing after it
                    }
                });
        });
    }

    std::unique_ptr<Device> device;
    std::string image;
};

TEST_P(FlashCheckTest, ThePrinterIsLookedForWhereItComesBackWithinTheBound) {
    const ReturnCase& row = GetParam();
    auto& printer = addZentor("COM4", {"565", "0", "1"});
    Printer* second = nullptr;
    if (row.secondPrinter) {
        second = &addZentor("COM5", {"565", "1", "0"});
    }
    listPorts({{"\\Device\\USBSER000", "COM4"},
               {"\\Device\\USBSER001", "COM5"},
               {"\\Device\\USBSER002", "COM9"}});
    leaveOnRestart(printer, row.backAs, row.gapMs);
    const uint64_t started = clock.monotonicMs();

    const FlashOutcome outcome = UpdateFirmwareOverCom(task(), *device);

    EXPECT_EQ(printer.loader.flash(), fwtest::padded(image));
    EXPECT_EQ(outcome.end, row.end);
    EXPECT_EQ(outcome.port, ComPort(row.port));
    EXPECT_EQ(countLog(row.line), 1u);
    // The bridge is installed for the port the device names.
    if (row.end == FlashEnd::Ok) {
        EXPECT_TRUE(device->found);
        EXPECT_EQ(device->portNumberText, std::to_string(row.port));
        EXPECT_EQ(device->VersionText(), "565.1.0");
    } else {
        EXPECT_FALSE(device->found);
        EXPECT_EQ(device->portNumberText, "");
        // The wait is bounded: the setting, and the last round of probes it began.
        EXPECT_GE(clock.monotonicMs() - started, parts.settings.firmwareReturnMs);
        EXPECT_LT(clock.monotonicMs() - started, parts.settings.firmwareReturnMs + 120000);
    }
    if (second) {
        EXPECT_EQ(countLog("Firmware check: 565.1.0 on COM5"), 0u);
        EXPECT_EQ(second->loader.restarts(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Returns, FlashCheckTest,
    ::testing::Values(
        ReturnCase{"back on its port at once", "COM4", 0, false, FlashEnd::Ok, 4,
                   "Firmware check: 565.1.0 on COM4"},
        ReturnCase{"back on its port after 5 s", "COM4", 5000, false, FlashEnd::Ok, 4,
                   "Firmware check: 565.1.0 on COM4"},
        ReturnCase{"back as COM9 after 2 s", "COM9", 2000, false, FlashEnd::Ok, 9,
                   "Firmware check: 565.1.0 on COM9"},
        ReturnCase{"back as COM9 after 2 s, another printer on COM5", "COM9", 2000, true,
                   FlashEnd::Ok, 9, "Firmware check: 565.1.0 on COM9"},
        ReturnCase{"never back", std::nullopt, 0, false, FlashEnd::NotConfirmed, 4,
                   "Firmware check: expected 565.1.0, printer not identified on COM4"},
        ReturnCase{"never back, another printer on COM5", std::nullopt, 0, true,
                   FlashEnd::NotConfirmed, 4,
                   "Firmware check: expected 565.1.0, printer not identified on COM4"}));

}  // namespace
