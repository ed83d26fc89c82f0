// The install pipeline: its stages in order, the conditions that skip them, its failure table, the
// verified firmware update, and the bridge service started again when nothing reinstalled it.

#include <algorithm>

#include "installer/firmware/shipped_image.h"
#include "tests/support/shipped_payload.h"
#include "tests/unit/tasks/tasks_fixture.h"

namespace {

using tasktest::TasksTest;

// An image for the OSTRA loader (device type 5 in its last byte, no PARAMETER).
std::string ostraImage(size_t size = 700) {
    std::string image(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        image[i] = static_cast<char>(i * 13 % 251);
    }
    image.replace(size - 6, 6, std::string("\0\0\0\0\0\x05", 6));
    return image;
}

class Pipeline : public TasksTest {
protected:
    // A model 3 printer on COM3 at 57600 with this firmware, listed in the serial-port map, whose
    // loader boots the shipped OSTRA version after FINISH.
    emulator::VirtualLoader& printerWith(std::vector<std::string> version,
                                         emulator::Variant variant = emulator::Variant::Com,
                                         const std::string& port = "COM3") {
        emulator::PrinterConfig config;
        config.version = std::move(version);
        config.variant = variant;
        printer = &addPrinter(port, config);
        listPorts({{"\\Device\\Serial0", port}});
        emulator::LoaderConfig loaderConfig;
        loaderConfig.flashedVersion = {{"665", "4", "32"}};
        return addLoader(*printer, loaderConfig);
    }

    void install() {
        tasks().startInstall(&label, &bar);
        finish();
    }

    // What the pipeline did, in order: steps and the stage operations it called.
    std::vector<std::string> course() const {
        std::vector<std::string> picked;
        for (const auto& e : events.all()) {
            if (e.rfind("step", 0) == 0 || e.rfind("current?", 0) == 0 ||
                e.rfind("install", 0) == 0 || e.rfind("update", 0) == 0) {
                picked.push_back(e);
            }
        }
        return picked;
    }

    tasktest::RecordingLabel label{events, dispatcher};
    tasktest::RecordingBar bar{events, dispatcher};
    emulator::VirtualPrinter* printer = nullptr;  // the one printerWith made
};

TEST_F(Pipeline, CurrentFirmwareIsLeftAloneAndTheBridgeAndAgentAreStillChecked) {
    auto& loader = printerWith({"565", "1", "0"});
    install();

    EXPECT_EQ(course(), (std::vector<std::string>{
                            "current? PortRelay.jar", "step 13", "installBridge COM3 0 ", "step 14",
                            "current? Skylet.jar", "updateAgent", "step 53"}));
    EXPECT_EQ(loader.restarts(), 0u);
    EXPECT_EQ(run.resultCode(), 0u);
    EXPECT_EQ(events.all().back(), "page 5");
    EXPECT_EQ(events.starting("text").front(), "text Подготовка устройства к обновлению...");
}

TEST_F(Pipeline, OldFirmwareIsFlashedAndConfirmedBeforeTheBridge) {
    auto& loader = printerWith({"565", "0", "9"});
    testsupport::shipPayload(test, parts.workspace,
                             {{ShippedImageMember(kOstraImage), ostraImage()}});
    operations.bridgeCurrent = true;
    operations.agentCurrent = true;
    install();

    EXPECT_EQ(course(),
              (std::vector<std::string>{"step 31", "step 32", "step 33", "current? PortRelay.jar",
                                        "current? Skylet.jar"}));
    EXPECT_EQ(loader.finishes(), 1u);
    EXPECT_EQ(tasks().device()->VersionText(), "665.4.32");
    EXPECT_TRUE(logHas("Firmware check: 665.4.32 on COM3"));
    EXPECT_EQ(run.resultCode(), 0u);
    // The configuration update before the flash: setting 79 read and written back as it was.
    EXPECT_EQ(printer->settingWrites(), (std::vector<std::string>{"79,0=1"}));
}

// The PPP firmware answers no frame: the configuration update is not tried, so the run does not
// wait out the read's and the write's time limits before the flash.
TEST_F(Pipeline, PppPrinterIsFlashedWithoutAConfigurationUpdate) {
    auto& loader = printerWith({"565", "0", "9"}, emulator::Variant::Ppp);
    testsupport::shipPayload(test, parts.workspace,
                             {{ShippedImageMember(kOstraImage), ostraImage()}});
    operations.bridgeCurrent = true;
    operations.agentCurrent = true;
    const uint64_t started = clock.monotonicMs();
    install();

    // After the flash the printer runs the COM firmware, whose queries confirm the new version.
    const auto commands = printer->commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), uint8_t{0x11}), 0) << "setting read";
    EXPECT_EQ(std::count(commands.begin(), commands.end(), uint8_t{0x12}), 0) << "setting written";
    EXPECT_TRUE(
        logHas("Обновление конфигурации пропущено, COM3: прошивка PPP не отвечает на команды"));
    EXPECT_FALSE(logHas("Обновление конфигурации, COM3"));
    EXPECT_EQ(loader.finishes(), 1u);
    EXPECT_EQ(course(),
              (std::vector<std::string>{"step 31", "step 32", "step 33", "current? PortRelay.jar",
                                        "current? Skylet.jar"}));
    EXPECT_EQ(run.resultCode(), 0u);
    // One unanswered command alone waits 30 s; the whole run, flash included, stays below that.
    EXPECT_LT(clock.monotonicMs() - started, 30000u);
}

TEST_F(Pipeline, DevModeInstallsFirmwareBridgeAndAgentEvenWhenCurrent) {
    parts.devMode = true;
    auto& loader = printerWith({"665", "4", "32"});
    testsupport::shipPayload(test, parts.workspace,
                             {{ShippedImageMember(kOstraImage), ostraImage()}});
    operations.bridgeCurrent = true;
    operations.agentCurrent = true;
    install();

    EXPECT_EQ(loader.finishes(), 1u);
    EXPECT_EQ(course(), (std::vector<std::string>{"step 31", "step 32", "step 33", "step 13",
                                                  "installBridge COM3 0 ", "step 14", "updateAgent",
                                                  "step 53"}));
    EXPECT_EQ(run.resultCode(), 0u);
}

// Each row: what fails, and what the run shows afterwards.
struct FailureRow {
    const char* name;
    std::function<void(Pipeline&)> arrange;
    std::vector<std::string> course;
    uint32_t result;
    const char* status;   // shown on the page, or none
    const char* logLine;  // or none
};

class PipelineFails : public Pipeline, public ::testing::WithParamInterface<FailureRow> {
public:
    using Pipeline::listPorts;
    using Pipeline::operations;
    using Pipeline::printerWith;
};

TEST_P(PipelineFails, EndsWithItsResultAndStep) {
    const FailureRow& row = GetParam();
    row.arrange(*this);
    install();
    EXPECT_EQ(course(), row.course);
    EXPECT_EQ(run.resultCode(), row.result);
    EXPECT_EQ(events.all().back(), "error " + std::to_string(row.result));
    if (row.status) {
        EXPECT_TRUE(events.has(std::string("text ") + row.status));
    }
    if (row.logLine) {
        EXPECT_TRUE(logHas(row.logLine));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PipelineFails,
    ::testing::Values(
        FailureRow{"PrinterNotFoundWhileTheFirmwareNeedsAnUpdate",
                   [](Pipeline& t) {
                       static_cast<PipelineFails&>(t).listPorts({{"\\Device\\Serial0", "COM3"}});
                   },
                   {},
                   2,
                   "Не удалось найти устройство!",
                   nullptr},
        FailureRow{"FirmwareUpdateFailed",
                   [](Pipeline& t) {
                       static_cast<PipelineFails&>(t).printerWith({"565", "0", "9"});
                   },
                   {"step 31", "step 32", "step 47"},
                   2,
                   "Устройство не было обновлено!",
                   nullptr},
        FailureRow{"BridgeInstallFailedBeforeTheAgent",
                   [](Pipeline& t) {
                       auto& p = static_cast<PipelineFails&>(t);
                       p.printerWith({"565", "1", "0"});
                       p.operations.bridgeInstalls = false;
                   },
                   {"current? PortRelay.jar", "step 13", "installBridge COM3 0 ", "step 45"},
                   4,
                   nullptr,
                   "installPortRelay false"},
        FailureRow{"AgentInstallFailed",
                   [](Pipeline& t) {
                       auto& p = static_cast<PipelineFails&>(t);
                       p.printerWith({"565", "1", "0"});
                       p.operations.bridgeCurrent = true;
                       p.operations.agentInstalls = false;
                   },
                   {"current? PortRelay.jar", "current? Skylet.jar", "updateAgent", "step 54"},
                   9,
                   nullptr,
                   nullptr}),
    [](const ::testing::TestParamInfo<FailureRow>& info) { return info.param.name; });

// The search stops an installed bridge to reach the printer's port; the pipeline starts it again
// unless the bridge stage installed it anew.
struct StopRow {
    const char* name;
    bool bridgeCurrent;
    std::vector<std::string> firmware;
    bool startedAgain;
};

class StoppedBridge : public Pipeline, public ::testing::WithParamInterface<StopRow> {};

TEST_P(StoppedBridge, IsStartedAgainWhenItWasNotReinstalled) {
    const StopRow& row = GetParam();
    installBridge(
        "physical_port=COM3\r\nfr_connection_type=COM\r\ncash_virtual_port_out=COM12\r\n");
    printerWith(row.firmware);
    operations.bridgeCurrent = row.bridgeCurrent;
    operations.agentCurrent = true;
    install();

    ASSERT_EQ(test.services.controls().size(), 1u) << "the search stopped the bridge";
    EXPECT_EQ(test.services.starts().size(), row.startedAgain ? 1u : 0u);
    EXPECT_EQ(logHas("Start portRelay 0"), row.startedAgain);
    if (!row.bridgeCurrent) {
        EXPECT_TRUE(events.has("installBridge COM3 0 COM12")) << "the cash software keeps its port";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, StoppedBridge,
    ::testing::Values(StopRow{"BridgeCurrentStageSkipped", true, {"565", "1", "0"}, true},
                      StopRow{"BridgeReinstalled", false, {"565", "1", "0"}, false},
                      StopRow{"FirmwareUpdateFailedFirst", true, {"565", "0", "9"}, true}),
    [](const ::testing::TestParamInfo<StopRow>& info) { return info.param.name; });

// A current bridge is installed again only when it leads to a port the printer has left (plugged
// into another USB socket, it came back under another number).
struct MovedRow {
    const char* printerPort;
    bool installedAgain;
};

class MovedPrinter : public Pipeline, public ::testing::WithParamInterface<MovedRow> {};

TEST_P(MovedPrinter, ACurrentBridgeIsInstalledAgainOnlyForAPortThePrinterMovedTo) {
    const MovedRow& row = GetParam();
    installBridge(
        "physical_port=COM3\r\nfr_connection_type=COM\r\nvirtual_port_out=COM11\r\n"
        "cash_virtual_port_out=COM12\r\n");
    printerWith({"565", "1", "0"}, emulator::Variant::Com, row.printerPort);
    operations.bridgeCurrent = true;
    operations.agentCurrent = true;
    install();

    EXPECT_EQ(events.has("installBridge COM7 0 COM12"), row.installedAgain);
    EXPECT_EQ(events.has("step 13"), row.installedAgain);
    EXPECT_EQ(logHas("PortRelay ведёт на COM3, устройство найдено на COM7: мост "
                     "устанавливается заново"),
              row.installedAgain);
    EXPECT_EQ(run.resultCode(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, MovedPrinter,
                         ::testing::Values(MovedRow{"COM3", false}, MovedRow{"COM7", true}),
                         [](const ::testing::TestParamInfo<MovedRow>& info) {
                             return std::string(info.param.printerPort);
                         });

// A bridge whose service was not running (left stopped by an earlier run whose update failed, or
// stopped by hand) runs at the end as one the search stopped.
TEST_F(Pipeline, ABridgeThatWasNotRunningIsStartedWhenNotReinstalled) {
    installBridge(
        "physical_port=COM3\r\nfr_connection_type=COM\r\ncash_virtual_port_out=COM12\r\n");
    test.services.setState("PortRelay", platform::svc::kStateStopped);
    printerWith({"565", "1", "0"});
    operations.bridgeCurrent = true;
    operations.agentCurrent = true;
    install();

    EXPECT_TRUE(logHas("Stop portRelay 1341"));
    EXPECT_EQ(test.services.starts().size(), 1u);
    EXPECT_TRUE(logHas("Start portRelay 0"));
    EXPECT_EQ(run.resultCode(), 0u);
}

TEST_F(Pipeline, NoBridgeInstalledNothingToStartAgain) {
    printerWith({"565", "1", "0"});
    operations.bridgeCurrent = true;
    operations.agentCurrent = true;
    install();
    EXPECT_TRUE(test.services.starts().empty());
    EXPECT_FALSE(logHas("Start portRelay 0"));
}

}  // namespace
