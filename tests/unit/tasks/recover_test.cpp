// A printer left in its loader by a cut-off update: found by the search, restored by the install
// pipeline with the image of its device type and confirmed, or the run ends truthfully.

#include "installer/firmware/loader_probe.h"
#include "installer/firmware/shipped_image.h"
#include "tests/support/shipped_payload.h"
#include "tests/unit/tasks/tasks_fixture.h"

namespace {

using tasktest::TasksTest;

// A stand-in image: the header that names it, a body, and the trailer with the device type.
std::string standInImage(const std::string& name, uint8_t deviceType, size_t size) {
    std::string image = "Velmora stand-in firmware " + name + std::string(1, '\0');
    for (size_t i = image.size(); i < size - 6; ++i) {
        image += static_cast<char>(i * 31 % 253);
    }
    return image + std::string("\0\0\0\0\0", 5) + static_cast<char>(deviceType);
}

std::vector<uint8_t> padded(const std::string& image) {
    std::vector<uint8_t> bytes(image.begin(), image.end());
    bytes.resize((image.size() + 255) / 256 * 256, 0xFF);
    return bytes;
}

class Recover : public TasksTest {
protected:
    void SetUp() override {
        TasksTest::SetUp();
        testsupport::shipPayload(test, parts.workspace,
                                 {{ShippedImageMember(kZentorImage), zentorImage},
                                  {ShippedImageMember(kOstraImage), ostraImage}});
    }

    // A printer on COM3 (listed as \Device\Serial0) that powered up in its loader; once a
    // complete image is written it runs the firmware the image names, at 57600.
    emulator::VirtualLoader& printerInLoader(uint8_t deviceType,
                                             emulator::LoaderFaults faults = {}) {
        emulator::PrinterConfig config;
        config.model = deviceType == 0x04 ? "8" : "3";
        auto& printer = addPrinter("COM3", config);
        listPorts({{"\\Device\\Serial0", "COM3"}});
        emulator::LoaderConfig loader;
        loader.powerUpInLoader();
        loader.deviceType = deviceType;
        loader.faults = faults;
        return addLoader(printer, loader);
    }

    void search() {
        tasks().startSearch(&label, &bar);
        finish();
    }
    void install() {
        tasks().startInstall(&label, &bar);
        finish();
    }
    std::vector<std::string> steps() const { return events.starting("step "); }

    const std::string zentorImage = standInImage("Zentor2F_565.1.0.bin", 0x04, 1000);
    const std::string ostraImage = standInImage("FM16_665.4.32.bin", 0x05, 1300);
    tasktest::RecordingLabel label{events, dispatcher};
    tasktest::RecordingBar bar{events, dispatcher};
};

struct RestoreRow {
    const char* name;
    uint8_t deviceType;
    const char* imageName;
    const char* version;
};

class RestoreByType : public Recover, public ::testing::WithParamInterface<RestoreRow> {};

TEST_P(RestoreByType, TheSearchOffersItAndThePipelineWritesTheImageOfItsTypeAndConfirmsIt) {
    const RestoreRow& row = GetParam();
    auto& loader = printerInLoader(row.deviceType);

    search();
    EXPECT_EQ(steps(), (std::vector<std::string>{"step 4", "step 7"}));
    EXPECT_EQ(events.all().back(), "page 2");
    ASSERT_TRUE(tasks().device()->waitingLoader);
    EXPECT_EQ(tasks().device()->waitingLoader->port, ComPort(3));
    EXPECT_EQ(run.statistics().modelName, "") << "the model is unknown until it is restored";

    install();
    EXPECT_EQ(steps(), (std::vector<std::string>{"step 4", "step 7", "step 31", "step 32",
                                                 "step 33", "step 13", "step 14", "step 53"}));
    EXPECT_EQ(run.resultCode(), 0u);
    EXPECT_EQ(events.all().back(), "page 5");
    const std::string& image = row.deviceType == 0x04 ? zentorImage : ostraImage;
    EXPECT_EQ(loader.flash(), padded(image));
    EXPECT_EQ(loader.restarts(), 0u) << "RESTART was sent";
    EXPECT_EQ(tasks().device()->VersionText(), row.version);
    // The bridge goes on the printer's port at the speed its firmware answered at (57600).
    EXPECT_TRUE(events.has("installBridge COM3 0 "));
    EXPECT_TRUE(logHas("Loader restore: COM3, device type " + deviceTypeText(row.deviceType) +
                       ", image " + row.imageName));
    EXPECT_TRUE(logHas(std::string("Firmware check: ") + row.version + " on COM3"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, RestoreByType,
    ::testing::Values(RestoreRow{"Zentor", 0x04, "Zentor2F_565.1.0.bin", "565.1.0"},
                      RestoreRow{"Ostra", 0x05, "FM16_665.4.32.bin", "665.4.32"}),
    [](const ::testing::TestParamInfo<RestoreRow>& info) { return info.param.name; });

TEST_F(Recover, ALoaderWithoutAnImageOfItsTypeEndsAsNoPrinterFoundAndNothingIsWritten) {
    auto& loader = printerInLoader(0x07);

    search();

    EXPECT_EQ(steps(), (std::vector<std::string>{"step 4", "step 8"}));
    EXPECT_EQ(events.all().back(), "error 7");
    EXPECT_EQ(run.resultCode(), 7u);
    EXPECT_TRUE(logHas("Loader waiting on COM3 (COM), device type 0x07"));
    EXPECT_TRUE(logHas("No image for loader device type 0x07 on COM3"));

    // The pipeline, had it run, ends the same way and writes nothing either.
    install();
    EXPECT_EQ(run.resultCode(), 2u);
    EXPECT_TRUE(events.has("text Не удалось найти устройство!"));
    EXPECT_EQ(loader.erases(), 0u);
    EXPECT_FALSE(events.has("installBridge COM3 0 "));
}

TEST_F(Recover, APrinterFoundAsUsualIsNotProbedForALoader) {
    emulator::PrinterConfig config;
    config.version = {"565", "0", "9"};
    auto& printer = addPrinter("COM3", config);
    listPorts({{"\\Device\\Serial0", "COM3"}});
    auto& loader = addLoader(printer, {});

    search();

    EXPECT_EQ(steps(), (std::vector<std::string>{"step 4", "step 5"}));
    EXPECT_TRUE(loader.names().empty());
    for (const auto& line : logLines()) {
        EXPECT_EQ(line.rfind("Loader", 0), std::string::npos) << line;
    }
}

TEST_F(Recover, ALoaderThatFallsSilentDuringTheRestoreFailsTheRunTruthfully) {
    emulator::LoaderFaults faults;
    faults.silentAfterBlock = 1;
    auto& loader = printerInLoader(0x05, faults);

    search();
    install();

    EXPECT_EQ(steps(),
              (std::vector<std::string>{"step 4", "step 7", "step 31", "step 32", "step 47"}));
    EXPECT_EQ(run.resultCode(), 2u);
    EXPECT_EQ(events.all().back(), "error 2");
    EXPECT_TRUE(events.has("text Устройство не было обновлено!"));
    EXPECT_FALSE(events.has("text Устройство успешно обновлено!"));
    // The block after block 1 goes unanswered; the transfer starts again and BEGIN finds nobody.
    EXPECT_TRUE(logHas("Error read from port 18"));
    EXPECT_FALSE(logHas("Обновление успешно завершено!"));
    EXPECT_EQ(loader.finishes(), 0u);
    EXPECT_EQ(loader.restarts(), 0u);
    EXPECT_FALSE(events.has("installBridge COM3 0 "));
}

TEST_F(Recover, TheLoaderTheSearchHeardIsRestoredWithoutAnotherSearch) {
    emulator::PrinterConfig silent;
    silent.faults.silent = true;
    addPrinter("COM1", silent);  // a port where nothing answers
    auto& loader = printerInLoader(0x05);
    listPorts({{"\\Device\\Serial0", "COM1"}, {"\\Device\\Serial1", "COM3"}});

    search();
    ASSERT_TRUE(tasks().device()->waitingLoader);
    const size_t searchOpens = ports.openAttempts().size();
    install();

    EXPECT_EQ(run.resultCode(), 0u);
    EXPECT_EQ(loader.flash(), padded(ostraImage));
    // Only the note of the other devices' ports before the flash opens COM1, once, and sends
    // nothing; a search would open it again at every speed.
    const auto opens = ports.openAttempts();
    size_t com1Opens = 0;
    for (size_t i = searchOpens; i < opens.size(); ++i) {
        com1Opens += opens[i].find("COM1") != std::string::npos ? 1 : 0;
    }
    EXPECT_LE(com1Opens, 1u) << "the install searched again";
    for (const auto& line : logLines()) {
        EXPECT_EQ(line.rfind("Loader probe", 0), std::string::npos)
            << "the ports were probed for the loader the search heard: " << line;
    }
}

// The bridge's service starts with Windows and holds the printer's port while it starts and runs,
// as after a power cut that restarted the PC with the printer in its loader.
enum class Bridge { Running, Starting, Stopped };

struct BehindBridgeRow {
    const char* name;
    Bridge bridge;
    bool loader;  // the printer waits in its loader; otherwise nothing answers on its port
};

class BridgeHolding : public Recover {
protected:
    void bridgeHoldingCom3(Bridge state) {
        installBridge("virtual_port_out=COM11\r\nphysical_port=COM3\r\nfr_connection_type=COM\r\n");
        fakes::ServiceScript script;
        script.state = state == Bridge::Running    ? platform::svc::kStateRunning
                       : state == Bridge::Starting ? platform::svc::kStateStartPending
                                                   : platform::svc::kStateStopped;
        script.startPendingQueries = 3;
        script.waitHint = 2000;
        script.onStateChange = [this](uint32_t now) { hold(now != platform::svc::kStateStopped); };
        test.services.addService("PortRelay", script);
        hold(state != Bridge::Stopped);
    }
    void hold(bool held) { ports.refuseOpen("COM3", held ? platform::err::kAccessDenied : 0); }
    uint32_t bridgeState() const { return test.services.state("PortRelay").value_or(0); }
};

class BehindBridge : public BridgeHolding, public ::testing::WithParamInterface<BehindBridgeRow> {};

TEST_P(BehindBridge, TheBridgeIsStoppedForTheProbeAndStartedAgainOnlyWithoutALoader) {
    const BehindBridgeRow& row = GetParam();
    emulator::VirtualLoader* loader = nullptr;
    if (row.loader) {
        loader = &printerInLoader(0x05);
    } else {
        emulator::PrinterConfig silent;
        silent.faults.silent = true;
        addPrinter("COM3", silent);
        listPorts({{"\\Device\\Serial0", "COM3"}});
    }
    bridgeHoldingCom3(row.bridge);

    search();

    const bool wasUp = row.bridge != Bridge::Stopped;
    if (!row.loader) {
        EXPECT_EQ(events.all().back(), "error 7");
        EXPECT_EQ(test.services.starts().size(), wasUp ? 1u : 0u);
        EXPECT_EQ(bridgeState(),
                  wasUp ? platform::svc::kStateRunning : platform::svc::kStateStopped);
        return;
    }
    EXPECT_EQ(events.all().back(), "page 2");
    ASSERT_TRUE(tasks().device()->waitingLoader);
    EXPECT_EQ(tasks().device()->waitingLoader->port, ComPort(3));
    EXPECT_TRUE(test.services.starts().empty()) << "started again onto the loader's port";
    EXPECT_EQ(bridgeState(), platform::svc::kStateStopped);

    // The restore, the bridge current: it runs again once the printer does.
    operations.bridgeCurrent = true;
    operations.agentCurrent = true;
    install();
    EXPECT_EQ(run.resultCode(), 0u);
    EXPECT_EQ(loader->flash(), padded(ostraImage));
    EXPECT_EQ(bridgeState(), platform::svc::kStateRunning);
    EXPECT_TRUE(logHas("Start portRelay 0"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, BehindBridge,
    ::testing::Values(BehindBridgeRow{"RunningWithLoader", Bridge::Running, true},
                      BehindBridgeRow{"StartingWithLoader", Bridge::Starting, true},
                      BehindBridgeRow{"StoppedWithLoader", Bridge::Stopped, true},
                      BehindBridgeRow{"RunningWithoutLoader", Bridge::Running, false},
                      BehindBridgeRow{"StartingWithoutLoader", Bridge::Starting, false},
                      BehindBridgeRow{"StoppedWithoutLoader", Bridge::Stopped, false}),
    [](const ::testing::TestParamInfo<BehindBridgeRow>& info) { return info.param.name; });

// An update that fails with the printer in its loader leaves the bridge stopped: started again, it
// would hold the loader's port and the next run could not restore the printer.
class LeftInLoader : public BridgeHolding {};

TEST_F(LeftInLoader, AfterAFailedUpdateOfTheRunningFirmware) {
    emulator::PrinterConfig config;
    config.version = {"665", "0", "1"};
    config.model = "3";
    auto& printer = addPrinter("COM3", config);
    listPorts({{"\\Device\\Serial0", "COM3"}});
    emulator::LoaderConfig loaderConfig;
    loaderConfig.faults.canBlock = 0;  // the loader cannot write its flash
    auto& loader = addLoader(printer, loaderConfig);
    bridgeHoldingCom3(Bridge::Running);
    operations.bridgeCurrent = true;

    install();

    EXPECT_EQ(run.resultCode(), 2u);
    EXPECT_GT(loader.restarts(), 0u);
    EXPECT_TRUE(loader.inLoader());
    EXPECT_TRUE(test.services.starts().empty());
    EXPECT_EQ(bridgeState(), platform::svc::kStateStopped);
    EXPECT_TRUE(
        logHas("PortRelay left stopped: the printer waits in its loader on COM3, and the "
               "next run restores it there"));
}

TEST_F(LeftInLoader, AfterAFailedRestore) {
    emulator::LoaderFaults faults;
    faults.silentAfterBlock = 1;
    printerInLoader(0x05, faults);
    bridgeHoldingCom3(Bridge::Running);
    operations.bridgeCurrent = true;

    search();
    install();

    EXPECT_EQ(run.resultCode(), 2u);
    EXPECT_TRUE(test.services.starts().empty());
    EXPECT_EQ(bridgeState(), platform::svc::kStateStopped);
    EXPECT_TRUE(
        logHas("PortRelay left stopped: the printer waits in its loader on COM3, and the "
               "next run restores it there"));
}

}  // namespace
