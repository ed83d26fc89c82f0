// The image choice and the update of the found printer from the install task: steps, result,
// status texts, and the check that the printer runs the flashed image afterwards.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>

#include "installer/firmware/com_update.h"
#include "installer/firmware/firmware_image_name.h"
#include "tests/unit/firmware/firmware_fixture.h"

namespace {

using emulator::LoaderConfig;
using emulator::PrinterConfig;
using fwtest::FirmwareTest;

TEST(FirmwareImageNameTest, ZentorModelGetsItsImageEveryOtherPrinterTheOther) {
    const struct {
        const char* name;
        uint8_t model;
        uint32_t major, minor, build;
        const char* image;
    } rows[] = {
        {"Zentor 2F, older firmware", 8, 565, 0, 1, "Zentor2F_565.1.0.bin"},
        {"Zentor 2F, current firmware", 8, 565, 1, 0, "Zentor2F_565.1.0.bin"},
        {"OSTRA model 3", 3, 665, 4, 30, "FM16_665.4.32.bin"},
        {"OSTRA model 5", 5, 665, 4, 32, "FM16_665.4.32.bin"},
        {"PPP variant", 0, 670, 0, 0, "FM16_665.4.32.bin"},
        {"model outside the table", 42, 565, 1, 0, "FM16_665.4.32.bin"},
    };
    fakes::FakeClock clock;
    platform::PosixText text;
    emulator::VirtualSerialPorts ports(clock);
    fakes::FakePlatform test(ports, text, clock);
    TLogFile log(test.files, clock, text);
    testsupport::ContextParts parts;
    for (const auto& row : rows) {
        Device device(parts.context(test.platform(), log));
        device.found = true;
        device.modelCode = row.model;
        device.versionMajor = row.major;
        device.versionMinor = row.minor;
        device.versionBuild = row.build;
        EXPECT_EQ(FirmwareImageName(device), row.image) << row.name;
    }
}

class ComUpdateTest : public FirmwareTest {
protected:
    static constexpr const char* kWorkFolder = "C:\\Users\\kassa\\AppData\\Roaming\\Velmora";

    void SetUp() override {
        FirmwareTest::SetUp();
        parts.workspace = testsupport::ContextParts::workspaceAt(kWorkFolder);
        device = std::make_unique<Device>(task());
        device->found = true;
        device->modelCode = 8;
        device->versionMajor = 565;
        device->portNumberText = "4";
        device->speedIndex = 3;
    }

    std::string imagePath(const std::string& name) const {
        using platform::joinPath;
        return joinPath(joinPath(joinPath(kWorkFolder, "Setup"), "BIOS"), name);
    }

    // A Zentor 2F of firmware 565.0.1 on COM4 at 19200 whose loader boots 565.1.0 once flashed;
    // adjust changes the loader before the printer starts.
    Printer& addOldZentor(const std::function<void(LoaderConfig&)>& adjust = nullptr) {
        PrinterConfig config;
        config.baudRate = 19200;
        config.model = "8";
        config.version = {"565", "0", "1"};
        LoaderConfig loaderConfig;
        loaderConfig.deviceType = 0x04;
        loaderConfig.flashedVersion = {"565", "1", "0"};
        if (adjust) {
            adjust(loaderConfig);
        }
        return addPrinter("COM4", config, loaderConfig);
    }

    // How often the printer's loader was asked its device type.
    static size_t deviceTypeQueries(const Printer& printer) {
        const auto names = printer.loader.names();
        return static_cast<size_t>(std::count(names.begin(), names.end(), "DEVICE TYPE"));
    }

    std::unique_ptr<Device> device;
};

TEST_F(ComUpdateTest, SuccessReportsStepsThirtyOneAndThirtyTwoAndEndsOkOnThePort) {
    auto& printer = addOldZentor();
    const std::string image = fwtest::makeImage(2000, 0x04);
    addImage(image, kZentorImage);

    const FlashOutcome outcome = UpdateFirmwareOverCom(task(), *device);

    EXPECT_EQ(outcome.end, FlashEnd::Ok);
    EXPECT_EQ(outcome.port, ComPort(4));
    EXPECT_EQ(printer.loader.flash(), fwtest::padded(image));
    EXPECT_EQ(countLog("Обновление на COM4"), 1u);
    EXPECT_EQ(countLog("Firmware check: 565.1.0 on COM4"), 1u);
    // The record describes the printer as found after the update.
    EXPECT_TRUE(device->found);
    EXPECT_EQ(device->VersionText(), "565.1.0");
    EXPECT_EQ(device->speedIndex, 3u);
    ASSERT_GE(sink.events.size(), 4u);
    EXPECT_EQ((std::vector<std::string>(sink.events.begin(), sink.events.begin() + 3)),
              (std::vector<std::string>{
                  "step 31", "step 32",
                  "status Загрузка " + imagePath("Zentor2F_565.1.0.bin") + " по COM4 19200"}));
    // The ending is the task's to report.
    EXPECT_EQ(sink.events.back(), "status Обновление успешно завершено!");
}

TEST_F(ComUpdateTest, AnImageNoPortTakesEndsNotFlashed) {
    // A Zentor loader offered the OSTRA image: rejected on every port.
    device->modelCode = 3;
    PrinterConfig config;
    config.baudRate = 19200;
    LoaderConfig loaderConfig;
    loaderConfig.deviceType = 0x04;
    auto& printer = addPrinter("COM4", config, loaderConfig);
    listPorts({{"\\Device\\Serial0", "COM4"}});
    addImage(fwtest::makeImage(2000, 0x05), kOstraImage);

    const FlashOutcome outcome = UpdateFirmwareOverCom(task(), *device);

    EXPECT_EQ(outcome.end, FlashEnd::NotFlashed);
    EXPECT_EQ(outcome.code, 14u);
    EXPECT_FALSE(outcome.port);
    EXPECT_EQ(printer.loader.erases(), 0u);
    // Each of the four attempts (the port, then the map's one port in three passes) asked.
    EXPECT_EQ(deviceTypeQueries(printer), 4u);
    ASSERT_GE(sink.events.size(), 2u);
    EXPECT_EQ((std::vector<std::string>(sink.events.begin(), sink.events.begin() + 2)),
              (std::vector<std::string>{"step 31", "step 32"}));
}

TEST_F(ComUpdateTest, AFailedFlashCarriesTheLoadersFailureNumber) {
    const struct {
        const char* name;
        std::function<void(LoaderConfig&)> fault;  // none: nothing answers on COM4
        uint32_t code;
    } rows[] = {
        {"flash write fails at a block", [](LoaderConfig& c) { c.faults.canBlock = 2; }, 21},
        // BEGIN goes unanswered once the transfer starts again; the passes then find no loader,
        // and their "Error read port 5" tells less.
        {"loader falls silent after a block",
         [](LoaderConfig& c) { c.faults.silentAfterBlock = 2; }, 18},
        {"nothing answers", nullptr, 5},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.fault) {
            addOldZentor(row.fault);
        } else {
            ports.attach("COM4", nullptr);
        }
        listPorts({{"\\Device\\Serial0", "COM4"}});
        addImage(fwtest::makeImage(2000, 0x04), kZentorImage);

        const FlashOutcome outcome = UpdateFirmwareOverCom(task(), *device);

        EXPECT_EQ(outcome.end, FlashEnd::NotFlashed);
        EXPECT_EQ(outcome.code, row.code);
    }
}

// A loader that takes the image as far as the installer can see, and a printer that does not run
// it afterwards: the update is a failure all the same, with the versions in the log; a loader
// that falls silent fails the flash itself, with the number of its failure.
struct UnconfirmedRow {
    const char* name;
    std::function<void(LoaderConfig&)> fault;
    const char* logLine;  // the check's line; none when the flash failed before it
    // A flash that fails ends on no port; one the printer does not confirm, on the port it took.
    FlashEnd end = FlashEnd::NotConfirmed;
    uint32_t code = 0;
};

class UnconfirmedFlash : public ComUpdateTest,
                         public ::testing::WithParamInterface<UnconfirmedRow> {};

TEST_P(UnconfirmedFlash, IsAFailureWithTheVersionsInTheLog) {
    addOldZentor(GetParam().fault);
    addImage(fwtest::makeImage(2000, 0x04), kZentorImage);

    const FlashOutcome outcome = UpdateFirmwareOverCom(task(), *device);

    EXPECT_EQ(outcome.end, GetParam().end);
    EXPECT_EQ(outcome.port, GetParam().end == FlashEnd::NotConfirmed
                                ? std::optional<ComPort>(ComPort(4))
                                : std::nullopt);
    EXPECT_EQ(outcome.code, GetParam().code);
    if (GetParam().logLine) {
        EXPECT_EQ(countLog(GetParam().logLine), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Loaders, UnconfirmedFlash,
    ::testing::Values(
        // A block left unanswered starts the transfer again, and the BEGIN after it finds
        // nobody: the flash itself fails, before any check.
        UnconfirmedRow{"SilentAfterBegin",
                       [](LoaderConfig& c) { c.faults.silentAfterBegin = true; }, nullptr,
                       FlashEnd::NotFlashed, 18},
        // Lost in the middle of the transfer (the image has eight blocks), never back.
        UnconfirmedRow{"SilentAfterBlock", [](LoaderConfig& c) { c.faults.silentAfterBlock = 3; },
                       nullptr, FlashEnd::NotFlashed, 18},
        UnconfirmedRow{"FinishNeverAnswered", [](LoaderConfig& c) { c.faults.silentFinish = true; },
                       "Firmware check: expected 565.1.0, printer not identified on COM4"},
        UnconfirmedRow{"OldVersionAfterwards",
                       [](LoaderConfig& c) {
                           c.flashedVersion = {{"565", "0", "1"}};
                       },
                       "Firmware check: expected 565.1.0, found 565.0.1 on COM4"}),
    [](const ::testing::TestParamInfo<UnconfirmedRow>& info) { return info.param.name; });

// A printer that runs the PPP firmware variant tells no family: its loader's device type chooses
// the image, and the printer must then run that image's version.
struct PppRow {
    const char* name;
    uint8_t loaderType;
    const char* flashedVersion[3];
    const ShippedImage* image;
};

void PrintTo(const PppRow& row, std::ostream* os) {
    *os << row.name;
}

class PppPrinter : public ComUpdateTest, public ::testing::WithParamInterface<PppRow> {};

TEST_P(PppPrinter, GetsTheImageItsLoaderNames) {
    const PppRow& row = GetParam();
    device->modelCode = 0;
    device->versionMajor = 670;
    PrinterConfig config;
    config.baudRate = 19200;
    config.variant = emulator::Variant::Ppp;
    LoaderConfig loaderConfig;
    loaderConfig.deviceType = row.loaderType;
    loaderConfig.flashedVersion = {row.flashedVersion[0], row.flashedVersion[1],
                                   row.flashedVersion[2]};
    auto& printer = addPrinter("COM4", config, loaderConfig);
    const std::string zentor = fwtest::makeImage(2000, 0x04);
    const std::string ostra = fwtest::makeImage(1500, 0x05);
    addImage(zentor, kZentorImage);
    addImage(ostra, kOstraImage);

    EXPECT_EQ(UpdateFirmwareOverCom(task(), *device).end, FlashEnd::Ok);

    EXPECT_EQ(printer.loader.flash(), fwtest::padded(row.image == &kZentorImage ? zentor : ostra));
    EXPECT_EQ(printer.loader.erases(), 1u);
    EXPECT_EQ(deviceTypeQueries(printer), 1u) << "the first attempt wrote it";
    EXPECT_EQ(device->VersionText(), row.image->versionText());
    EXPECT_EQ(countLog("Firmware check: " + row.image->versionText() + " on COM4"), 1u);
    EXPECT_EQ(countLog("Образ для типа устройства 0x0" + std::to_string(row.loaderType) + ": " +
                       imagePath(row.image->fileName())),
              1u);
}

INSTANTIATE_TEST_SUITE_P(
    LoaderTypes, PppPrinter,
    ::testing::Values(PppRow{"ZentorLoader", 0x04, {"565", "1", "0"}, &kZentorImage},
                      PppRow{"OstraLoader", 0x05, {"665", "4", "32"}, &kOstraImage}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ComUpdateTest, APrinterOfAKnownModelIsOfferedItsOwnImageOnly) {
    // A Zentor 2F whose loader names the OSTRA type: the image its model asks for is refused and
    // the OSTRA image is not written in its place.
    auto& printer = addOldZentor([](LoaderConfig& c) { c.deviceType = 0x05; });
    listPorts({{"\\Device\\Serial0", "COM4"}});
    addImage(fwtest::makeImage(2000, 0x04), kZentorImage);
    addImage(fwtest::makeImage(1500, 0x05), kOstraImage);

    const FlashOutcome outcome = UpdateFirmwareOverCom(task(), *device);

    EXPECT_EQ(outcome.end, FlashEnd::NotFlashed);
    EXPECT_EQ(outcome.code, 14u);
    EXPECT_EQ(printer.loader.erases(), 0u);
    EXPECT_EQ(deviceTypeQueries(printer), 4u);
}

}  // namespace
