// One install pipeline run through the Win32 serial backend: the virtual printer (model 3,
// firmware 565.0.9, at 57600 bit/s) on a pseudo-terminal that the wine prefix shows as a COM port
// (VELMORA_TEST_UPDATE_COM, e.g. COM11) restarts into its loader, takes the OSTRA image and boots
// as 665.4.32; the pipeline finds it, flashes it and confirms the new version. The bridge and agent
// stages are stand-ins that answer "current". Real time: the pauses of the search and the loader,
// and the 10-second erase pause.

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "installer/firmware/shipped_image.h"
#include "installer/tasks/queue_dispatcher.h"
#include "installer/tasks/window_sink.h"
#include "installer/tasks/wizard_tasks.h"
#include "platform/win32/win32_clock.h"
#include "platform/win32/win32_serial.h"
#include "platform/win32/win32_text.h"
#include "tests/fakes/fake_platform.h"
#include "tests/support/shipped_payload.h"
#include "tests/support/test_context.h"

namespace {

class NoStatistics : public StatisticsSender {
public:
    void sendStat(const Statistics&) override {}
};

class CurrentComponents : public InstallOperations {
public:
    bool isJarVersionCurrent(const OperationContext&, const JarRequirement&) override {
        return true;
    }
    BridgeInstallOutcome installBridge(const OperationContext&, const std::string&, uint32_t,
                                       const std::string&) override {
        ADD_FAILURE() << "the bridge is current";
        return {BridgeInstallEnd::Failed};
    }
    AgentUpdateOutcome updateAgent(const OperationContext&) override {
        ADD_FAILURE() << "the agent is current";
        return {AgentUpdateEnd::NotUnpacked};
    }
};

class Pages : public WizardPages {
public:
    void showError(uint32_t code) override { shown.push_back("error " + std::to_string(code)); }
    void selectPage(Page page) override {
        shown.push_back("page " + std::to_string(static_cast<int>(page)));
    }
    void enableFindTimer(bool) override {}
    void enableCheckTimer(bool) override {}
    void validationDone() override {}
    std::vector<std::string> shown;
};

TEST(InstallPipelineWineTest, FlashesThePrinterOnItsComPortAndConfirmsTheNewVersion) {
    const char* com = std::getenv("VELMORA_TEST_UPDATE_COM");
    if (!com || !*com) {
        GTEST_SKIP() << "VELMORA_TEST_UPDATE_COM is not set: no virtual printer to update";
    }
    platform::Win32Clock clock;
    platform::Win32Text text;
    platform::Win32SerialPorts serial;
    fakes::FakePlatform test;
    test.useSerialPorts(serial);
    test.useClock(clock);
    test.useText(text);
    test.registry.setString(platform::RegRoot::LocalMachine, "HARDWARE\\DEVICEMAP\\SERIALCOMM",
                            "\\Device\\Serial0", com);
    // The OSTRA image: device type 5, no PARAMETER.
    std::string image(3000, '\0');
    for (size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<char>((i * 29 + 3) % 251);
    }
    image.replace(image.size() - 6, 6, std::string("\0\0\0\0\0\x05", 6));

    TLogFile log(test.files, clock, text);
    ASSERT_TRUE(log.open("pipeline.log"));
    testsupport::ContextParts parts;
    testsupport::shipPayload(test, parts.workspace, {{ShippedImageMember(kOstraImage), image}});
    NoStatistics statistics;
    RunState run(statistics);
    WindowSink windowSink(run, log);
    const OperationContext context(test.platform(), parts.settings, parts.workspace, false, log,
                                   windowSink);
    QueueDispatcher dispatcher;
    Pages pages;
    CurrentComponents components;
    WizardTasks tasks(context, dispatcher, run, pages, components);

    tasks.startInstall(nullptr, nullptr);
    ASSERT_TRUE(dispatcher.pumpUntil([&] { return run.idle() && tasks.device(); },
                                     std::chrono::minutes(3)));

    EXPECT_EQ(run.resultCode(), 0u);
    EXPECT_EQ(pages.shown, (std::vector<std::string>{"page 5"}));
    ASSERT_NE(tasks.device(), nullptr);
    EXPECT_EQ(tasks.device()->VersionText(), "665.4.32");
    const std::string written = test.files.content("pipeline.log").value_or("");
    EXPECT_NE(written.find("Firmware check: 665.4.32 on " + std::string(com)), std::string::npos)
        << written.substr(written.size() > 3000 ? written.size() - 3000 : 0);
    EXPECT_EQ(run.lastStep(), 33u);
}

}  // namespace
