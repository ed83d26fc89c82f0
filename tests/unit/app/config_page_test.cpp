// The configuration page after a search: the identified printer's name, picture and offer, and
// the conditions under which nothing is updated (then the port for the cash software is shown
// here, as no result page follows).

#include <gtest/gtest.h>

#include "tests/support/shipped_payload.h"
#include "tests/unit/app/main_wnd_fixture.h"

namespace {

using namespace mainwndtest;

enum class Place {
    BehindBridge,     // on the installed bridge's virtual port
    NoBridge,         // on COM3, no bridge installed
    BridgeElsewhere,  // on COM7, while the installed bridge still leads to COM3
    BridgeStopped     // on COM3, the installed bridge's physical port: its service is not running
};

struct ConfigCase {
    const char* name;
    Place place;          // where the printer answers
    const char* version;  // its firmware
    bool bridgeCurrent;   // PortRelay.jar
    bool agentCurrent;    // Skylet.jar
    bool nothingToUpdate;
};

class ConfigPageTest : public MainWndTest, public testing::WithParamInterface<ConfigCase> {
protected:
    // From the first page through the search, as the buttons lead.
    void searchToConfig() {
        window().create();
        ASSERT_TRUE(dispatcher.pumpUntil([&] { return run.idle(); })) << "validation";
        window().BtnNextClick();
        ASSERT_EQ(window().page(), Page::TabFind);
        ASSERT_TRUE(dispatcher.pumpUntil([&] {
            return run.idle() && window().page() != Page::TabFind;
        })) << "search";
    }
};

TEST_P(ConfigPageTest, OffersTheUpdateUnlessEverythingIsCurrent) {
    const ConfigCase& c = GetParam();
    testsupport::shipPayload(test, parts.workspace, {{"Pictures/Zentor2F.png", "png"}});
    emulator::PrinterConfig config;
    config.model = "8";
    const std::string version = c.version;
    config.version = {version.substr(0, 3), version.substr(4, 1), version.substr(6)};
    if (c.place != Place::NoBridge) {
        installBridge("virtual_port_out=COM11\r\nfr_connection_type=COM\r\nphysical_port=COM3\r\n");
    }
    if (c.place == Place::BehindBridge) {
        addPrinter("COM11", config);
    } else {
        const std::string port = c.place == Place::BridgeElsewhere ? "COM7" : "COM3";
        listPorts({{"\\Device\\Serial0", port}});
        addPrinter(port, config);
    }
    operations.bridgeCurrent = c.bridgeCurrent;
    operations.agentCurrent = c.agentCurrent;

    searchToConfig();

    const FormModel& form = window().form;
    ASSERT_EQ(window().page(), Page::TabConfig);
    EXPECT_EQ(form.LabHeader.text, "Поиск завершен");
    EXPECT_EQ(form.LabDeviceModel.text, "Зентор 2Ф");
    EXPECT_EQ(form.ImgBanner.member, "Pictures/Zentor2F.png");
    EXPECT_FALSE(form.LabelConfigInfo2.visible);
    EXPECT_FALSE(form.BtnCancel.visible);
    EXPECT_TRUE(form.BtnNext.visible && form.BtnNext.enabled);
    EXPECT_EQ(window().nothingToUpdate, c.nothingToUpdate);
    EXPECT_EQ(form.RectangleConfigCom.visible, c.nothingToUpdate) << "the port panel";
    if (c.nothingToUpdate) {
        EXPECT_EQ(run.lastStep(), 50u);
        EXPECT_EQ(form.LabelConfigInfo.text,
                  "У вас установлено последнее программное обеспечение. Обновление не требуется.");
        EXPECT_EQ(form.LabelComPort.text, "COM11");
        EXPECT_EQ(form.LabelCOMInfo.text, "Используйте эти параметры для подключения устройства");
        EXPECT_EQ(form.BtnNext.text, "ДАЛЕЕ");
        EXPECT_EQ(form.BtnNext.width, 140);
        EXPECT_EQ(form.BtnNext.tag, pageIndex(Page::TabCabinet));
    } else {
        EXPECT_EQ(run.lastStep(), 31u);
        EXPECT_EQ(form.LabelConfigInfo.text,
                  "C"
                  "ейчас произойдет обновление программного обеспечения");
        EXPECT_EQ(form.BtnNext.text, "ОБНОВИТЬ");
        EXPECT_EQ(form.BtnNext.width, 160);
        EXPECT_EQ(form.BtnNext.tag, pageIndex(Page::TabInstall));
    }
}

// Each row but the first takes one condition away.
INSTANTIATE_TEST_SUITE_P(
    Conditions, ConfigPageTest,
    testing::Values(
        ConfigCase{"everything_current", Place::BehindBridge, "565.1.0", true, true, true},
        ConfigCase{"older_firmware", Place::BehindBridge, "565.0.9", true, true, false},
        ConfigCase{"no_bridge", Place::NoBridge, "565.1.0", true, true, false},
        ConfigCase{"older_bridge", Place::BehindBridge, "565.1.0", false, true, false},
        ConfigCase{"older_agent", Place::BehindBridge, "565.1.0", true, false, false},
        ConfigCase{"bridge_leads_to_a_port_the_printer_left", Place::BridgeElsewhere, "565.1.0",
                   true, true, false},
        ConfigCase{"bridge_not_running", Place::BridgeStopped, "565.1.0", true, true, false}),
    [](const testing::TestParamInfo<ConfigCase>& info) { return std::string(info.param.name); });

}  // namespace
