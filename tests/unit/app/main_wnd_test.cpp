// The wizard window's logic over its form model, and the unattended mode, on fakes and virtual
// printers; the test's thread is the window's thread.

#include "installer/app/main_wnd.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <tuple>

#include "installer/app/unattended.h"
#include "installer/cloud/hub_statistics.h"
#include "installer/firmware/shipped_image.h"
#include "tests/fakes/fake_http.h"
#include "tests/support/child_environment.h"
#include "tests/support/shipped_payload.h"
#include "tests/unit/app/main_wnd_fixture.h"
#include "tests/unit/tasks/tasks_fixture.h"

namespace {

using namespace mainwndtest;

// --- unattended runs: each ends with its exit status and its step sequence ---

TEST_F(MainWndTest, UnattendedWithoutPrinterEndsOnNotFoundWithFive) {
    // A printer that never answers on the only listed port: the search finds nothing, so the run
    // takes the not-found branch and stops there with 5.
    listPorts({{"\\Device\\Serial0", "COM1"}});
    addPrinter("COM1", [] {
        emulator::PrinterConfig silent;
        silent.faults.silent = true;
        return silent;
    }());

    const UnattendedOutcome outcome = unattended();

    EXPECT_EQ(outcome.exitCode, 5);
    // Unlike the configuration-page run below, this path goes from 4 to 8 instead of 5. Each
    // unattended step list checked in this file ends with 41.
    EXPECT_EQ(steps(), stepList({0, 1, 2, 4, 8, 41}));
    EXPECT_EQ(window().form.ErrorTitle.text, "Устройство не найдено");
    EXPECT_TRUE(window().closed());
    EXPECT_FALSE(test.files.exists("C:\\work")) << "the work folder is removed at closing";
    EXPECT_NE(outcome.summary.find("Устройство не найдено"), std::string::npos) << outcome.summary;
    // With no printer found, the bridge service is neither controlled nor started.
    EXPECT_TRUE(test.services.controls().empty()) << "no service touched";
    EXPECT_TRUE(test.services.starts().empty());
}

// The bridge settings name COM11 as the cash-side port, a current printer answers there, and
// bridge and agent are marked current. Nothing needs updating, so the run exits 0 at the
// configuration page, leaves the agent alone and names COM11 in its summary.
TEST_F(MainWndTest, UnattendedWithEverythingCurrentStopsAtTheConfigurationPage) {
    installBridge("virtual_port_out=COM11\r\nfr_connection_type=COM\r\nphysical_port=COM3\r\n");
    currentPrinter("COM11");
    operations.bridgeCurrent = true;
    operations.agentCurrent = true;

    const UnattendedOutcome outcome = unattended();

    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(steps(), stepList({0, 1, 2, 4, 5, 50, 41}));
    EXPECT_FALSE(events.has("updateAgent"));
    EXPECT_EQ(outcome.summary,
              "Velmora Installer: обновление не требуется, порт для кассовой программы: COM11 (код "
              "выхода 0)");
}

// "-email": the printer is registered after the configuration page; a registration that does not
// happen adds 8 to the status and the console line says so.
struct CabinetCase {
    // The text the registration hook returns. Only the "OK" row counts as registered and keeps the
    // status at 0.
    const char* answer;
    // The expected unattended exit status: 0, or 8 when the registration does not happen.
    int32_t exitCode;
    // The expected step codes. The failing row differs from the successful one only by the 36
    // after 34.
    std::vector<int> steps;
};

class UnattendedCabinetTest : public MainWndTest,
                              public testing::WithParamInterface<CabinetCase> {};

TEST_P(UnattendedCabinetTest, RegistrationOutcomeIsInTheExitStatus) {
    const CabinetCase& c = GetParam();
    installBridge("virtual_port_out=COM11\r\nfr_connection_type=COM\r\nphysical_port=COM3\r\n");
    currentPrinter("COM11");
    operations.bridgeCurrent = true;
    operations.agentCurrent = true;
    std::vector<std::string> emails;
    // The window's registration is replaced by a hook that records each e-mail it receives and
    // answers with the row's text. One recorded e-mail proves a single attempt.
    window().registerInCabinet = [&](Device&, TaskSink&, const std::string& email) {
        emails.push_back(email);
        return std::string(c.answer);
    };

    // A non-empty e-mail is what makes the run register after the configuration page; the plain
    // unattended() helper passes an empty one.
    const UnattendedOutcome outcome = runUnattended(window(), dispatcher, run, "admin@example.org");

    EXPECT_EQ(outcome.exitCode, c.exitCode);
    EXPECT_EQ(steps(), stepList(c.steps));
    EXPECT_EQ(emails, std::vector<std::string>{"admin@example.org"}) << "one attempt";
    // The summary mentions the missing registration exactly when the expected status is non-zero.
    EXPECT_EQ(outcome.summary.find("не зарегистрирован") != std::string::npos, c.exitCode != 0)
        << outcome.summary;
    EXPECT_TRUE(window().closed());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, UnattendedCabinetTest,
    testing::Values(CabinetCase{"OK", 0, {0, 1, 2, 4, 5, 50, 34, 36, 41}},
                    CabinetCase{"Ошибка подключения к серверу.", 8, {0, 1, 2, 4, 5, 50, 34, 41}}));

// No bridge is installed, the printer is current on COM3 and the scripted bridge install fails.
// The run heads for the update path (31) and ends with 3 on the bridge install error, before the
// agent could be updated.
TEST_F(MainWndTest, UnattendedBridgeFailureEndsWithThree) {
    listPorts({{"\\Device\\Serial0", "COM3"}});
    currentPrinter("COM3");
    operations.bridgeInstalls = false;

    const UnattendedOutcome outcome = unattended();

    EXPECT_EQ(outcome.exitCode, 3);
    EXPECT_EQ(steps(), stepList({0, 1, 2, 4, 5, 31, 13, 45, 41}));
    EXPECT_EQ(window().form.ErrorTitle.text, "Ошибка при установке службы PortRelay");
    EXPECT_FALSE(events.has("updateAgent")) << "the agent stays as it was";
}

TEST_F(MainWndTest, UnattendedFirstInstallReachesTheResultPageAndPrintsThePort) {
    listPorts({{"\\Device\\Serial0", "COM3"}});
    // The agent already lies in its protected folder, so the exit actions may schedule and start
    // it.
    installAgent();  // as the scripted install leaves it
    // The printer behind its physical port, and behind the bridge's cash-side port once the
    // (scripted) bridge runs: its settings file names that port.
    emulator::VirtualPrinter& printer = currentPrinter("COM3");
    // The same virtual printer is also reachable on COM11, so once the scripted bridge has run,
    // the printer answers behind the cash-side port.
    ports.attach("COM11", &printer);
    // This settings file stands where the bridge keeps its settings and names COM11 as the
    // cash-side port; the result page and summary expect that port.
    test.files.addFile(bridgeSettingsPath(test.platform()),
                       "virtual_port_out=COM11\r\nfr_connection_type=COM\r\n");

    const UnattendedOutcome outcome = unattended();

    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(steps(), stepList({0, 1, 2, 4, 5, 31, 13, 14, 53, 38, 17, 41}));
    EXPECT_TRUE(window().resultShown);
    EXPECT_EQ(window().form.LabelComPort.text, "COM11");
    EXPECT_NE(outcome.summary.find("COM11"), std::string::npos) << outcome.summary;
    // The logon task was made again and the agent started (nothing was running).
    const std::string schtasks =
        windowsPath(platform::joinPath(test.system.systemFolder(), "schtasks.exe"));
    // Only schtasks launches are kept. Both sides are normalised to backslashes because the host
    // may join paths with '/'.
    std::vector<platform::ProcessLaunch> launches;
    for (const auto& launch : test.processes.launches()) {
        if (windowsPath(launch.application) == schtasks) {
            launches.push_back(launch);
        }
    }
    // (The close request runs the exit actions once more; on Windows the agent started by the
    // first run stops the second, the fake's table does not list it.)
    ASSERT_GE(launches.size(), 2u);
    // The expected command lines start with the quoted schtasks path: a delete of VelmoraSkylet
    // forced with /F, then a create at logon with highest rights that runs the quoted agent path.
    const std::string program = platform::quoteArgument(launches[0].application);
    EXPECT_EQ(launches[0].commandLine, program + " /Delete /TN VelmoraSkylet /F");
    EXPECT_EQ(launches[1].commandLine,
              program +
                  " /Create /TN VelmoraSkylet /SC ONLOGON /RL HIGHEST  /TR "
                  "\"C:\\PortRelay\\Skylet.exe\"");
    EXPECT_TRUE(launches[0].hidden && launches[1].hidden);
}

// A hub that accepts but never answers must not slow the steps. Only the closing waits for it, and
// no longer than the drain bound plus a second.
TEST_F(MainWndTest, UnattendedWithAHubThatNeverAnswersIsNotHeldUpAndClosesInItsBound) {
    fakes::FakeHttp hub;
    hub.hold();  // accepts and never answers
    test.useHttp(hub);
    listPorts({});
    {
        // A separate statistics queue, run state, sink and window are built so that this run
        // reports to the held hub. The scope ends them before the fixture's fakes go.
        HubStatistics statistics(test.platform(), parts.settings, log);
        RunState silentRun(statistics);
        WindowSink sink(silentRun, log);
        const OperationContext context(test.platform(), parts.settings, parts.workspace, false, log,
                                       sink);
        TMainWnd silentWindow(context, {dispatcher, silentRun, dialogs, dialogs, operations},
                              switches, false);

        // The window closes the statistics after its last step, before the log's closing banner.
        StatisticsQueue::CloseOutcome closed;
        uint64_t closingStarted = 0;
        // The start of the closing is timestamped and the statistics are closed, with the outcome
        // kept for the checks below.
        silentWindow.finishStatistics = [&] {
            closingStarted = clock.monotonicMs();
            closed = statistics.close();
        };

        const uint64_t start = clock.monotonicMs();
        const UnattendedOutcome outcome = runUnattended(silentWindow, dispatcher, silentRun, "");
        // ran covers the steps, and closing covers the time from the close call to the end of the
        // run. With a drain bound of 3000 ms, for example, closing must fall between 3000 and 4000
        // ms.
        const uint64_t ran = closingStarted - start;
        const uint64_t closing = clock.monotonicMs() - closingStarted;

        EXPECT_EQ(outcome.exitCode, 5);
        EXPECT_TRUE(silentWindow.closed());
        EXPECT_LT(ran, 1000u) << "a step waited for the hub";
        EXPECT_GE(closing, parts.settings.statisticsDrainTimeoutMs);
        EXPECT_LE(closing, parts.settings.statisticsDrainTimeoutMs + 1000u);
        EXPECT_TRUE(closed.sending);
        // One report is stuck at the hub and the queue sends one at a time, so the reports behind
        // it are still queued when the bound expires.
        ASSERT_FALSE(closed.dropped.empty()) << "the steps still queued are dropped";
        EXPECT_EQ(hub.held(), 1u) << "one report at a time";
        // Each dropped report is logged, and the log still takes it: the banner comes after.
        const std::vector<std::string> lines = logLines();
        // The log line of the last dropped step is found first. The closing banner must follow it,
        // which shows that the log still took the drops before it closed.
        const auto dropped = std::find(
            lines.begin(), lines.end(),
            "send stat dropped at closing: step " + std::to_string(closed.dropped.back()));
        ASSERT_NE(dropped, lines.end());
        EXPECT_NE(std::find_if(dropped, lines.end(),
                               [](const std::string& line) {
                                   return line.find("CLOSE APPLICATION") != std::string::npos;
                               }),
                  lines.end());
        hub.release();  // the report being sent ends, so the sender's thread can be joined
    }
}
// The printer answers on COM3, but another open already holds the port. The search ends as not
// found with 5, and both the summary and the log name the busy port.
TEST_F(MainWndTest, UnattendedWithThePrinterPortHeldNamesThePortAndExitsWithFive) {
    currentPrinter("COM3");
    listPorts({{"\\Device\\Serial0", "COM3"}});
    // Opening the device path first makes the fake hold the port. The returned holder keeps it
    // until it is reset or destroyed.
    auto holder = ports.open("\\\\.\\COM3");  // the cash software holds the port
    ASSERT_TRUE(holder);

    const UnattendedOutcome outcome = unattended();

    EXPECT_EQ(outcome.exitCode, 5);
    // The held port follows the same step path as a silent printer; only the texts tell the two
    // apart.
    EXPECT_EQ(steps(), stepList({0, 1, 2, 4, 8, 41}));
    EXPECT_EQ(outcome.summary,
              "Velmora Installer: Устройство не найдено. Порт COM3 занят другой программой (код "
              "выхода 5)");
    EXPECT_TRUE(logHas("Порт COM3 занят другой программой (ошибка 5)"));
}

// --- pages ---

// The error page names the held port; "ПОВТОРИТЬ ПОИСК" runs the search again once it is free.
TEST_F(MainWndTest, ErrorPageNamesTheHeldPortAndSearchesAgain) {
    currentPrinter("COM3");
    listPorts({{"\\Device\\Serial0", "COM3"}});
    auto holder = ports.open("\\\\.\\COM3");
    ASSERT_TRUE(holder);
    window().create();
    ASSERT_TRUE(dispatcher.pumpUntil([&] { return run.idle(); }));
    // The search is over once the run is idle and the window has left the find page. Both are
    // needed, because the page changes while tasks may still run.
    const auto searchDone = [&] { return run.idle() && window().page() != Page::TabFind; };

    window().BtnNextClick();  // "НАЙТИ УСТРОЙСТВО"
    ASSERT_TRUE(dispatcher.pumpUntil(searchDone));

    const FormModel& form = window().form;
    ASSERT_EQ(window().page(), Page::TabError);
    EXPECT_EQ(form.ErrorTitle.text, "Устройство не найдено");
    EXPECT_EQ(form.ErrorMessage2.text,
              "Порт COM3 занят другой программой. Закройте эту программу и нажмите \"ПОВТОРИТЬ "
              "ПОИСК\"");
    EXPECT_TRUE(form.BtnCancel.visible);
    EXPECT_TRUE(form.BtnCancel.enabled);
    EXPECT_EQ(form.BtnCancel.text, "ПОВТОРИТЬ ПОИСК");
    EXPECT_EQ(form.BtnNext.tag, kTagFinish) << "the default button still ends the run";

    // Still held: the same page again, nothing else changes.
    window().BtnCancelClick();
    ASSERT_TRUE(dispatcher.pumpUntil(searchDone));
    ASSERT_EQ(window().page(), Page::TabError);
    EXPECT_NE(form.ErrorMessage2.text.find("COM3"), std::string::npos);

    // Resetting the holder ends its open and frees COM3 for the third search.
    holder.value().reset();  // the cash software is closed
    window().BtnCancelClick();
    ASSERT_TRUE(dispatcher.pumpUntil(searchDone));

    EXPECT_EQ(window().page(), Page::TabConfig);
    EXPECT_EQ(run.resultCode(), 0u);
    EXPECT_FALSE(window().closed());
    // There are three searches. The first two end at 8, and the third goes on through 5 to 31, the
    // update offer, because no bridge is installed.
    EXPECT_EQ(steps(), stepList({0, 1, 2, 4, 8, 4, 8, 4, 5, 31}));
    EXPECT_EQ(run.exitCode(), 0) << "the held port's failure does not stay in the exit code";
}

TEST_F(MainWndTest, FindButtonWaitsForTheValidation) {
    window().create();
    EXPECT_EQ(window().page(), Page::TabBegin);
    EXPECT_EQ(window().form.BtnNext.text, "НАЙТИ УСТРОЙСТВО");
    EXPECT_FALSE(window().form.BtnNext.enabled) << "the validation still runs";
    // The button is enabled only after the validation task started by create() has finished.
    ASSERT_TRUE(dispatcher.pumpUntil([&] { return run.idle(); }));
    EXPECT_TRUE(window().form.BtnNext.enabled);
}

TEST_F(MainWndTest, ErrorPageTextsAndPictureFallback) {
    const char* const support = "Обратитесь в службу поддержки Velmora";
    const char* const send = "Отправить информацию в службу поддержки";
    struct Row {
        uint32_t type;
        const char* title;
        const char* message;
        const char* message3;
        bool send;
        const char* picture;  // picture the payload holds, or null
        const char* shown;    // expected picture file name, or "" for none
    };
    // Types 254 and 3 both get the unknown-error texts. Type 9 and the last row ship no picture
    // and must show none.
    const Row rows[] = {
        {1, "Ваша операционная система не совместима с ККТ!", "", "", false, nullptr, ""},
        {2, "Ошибка при обновлении прошивки", support, send, true, "Error.png", "Error.png"},
        {4, "Ошибка при установке службы PortRelay", support, send, true, "4.png", "4.png"},
        {7, "Устройство не найдено",
         "Проверьте подключение ККТ к компьютеру и перезапустите программу", "", false, nullptr,
         ""},
        {9, "Ошибка при установке агента", support, send, true, nullptr, ""},
        {254, "Неизвестная ошибка", support, send, true, "Error.png", "Error.png"},
        {3, "Неизвестная ошибка", support, send, true, nullptr, ""},
    };
    for (const Row& row : rows) {
        // The picture is the payload's: one the work folder holds besides counts for nothing.
        test.files.addFile("C:\\work\\Pictures\\Error.png", "png of the work folder");
        std::vector<std::pair<std::string, std::string>> payload;
        if (row.picture) {
            payload.push_back({std::string("Pictures/") + row.picture, "png"});
        }
        // Each row ships its own payload. The last row follows one that shipped Error.png and
        // still expects no picture, so only the current payload counts.
        testsupport::shipPayload(test, parts.workspace, payload);
        // A message left by an earlier page must not stay.
        window().form.ErrorMessage2.text = "от прошлой страницы";
        window().showError(row.type);
        const FormModel& form = window().form;
        EXPECT_EQ(form.LabHeader.text, "Ошибка") << row.type;
        EXPECT_EQ(form.ErrorTitle.text, row.title) << row.type;
        EXPECT_EQ(form.ErrorMessage.text, row.message) << row.type;
        EXPECT_EQ(form.ErrorMessage2.text, "") << row.type;
        EXPECT_TRUE(form.ErrorMessage2.visible) << row.type;
        EXPECT_EQ(form.ErrorMessage3.text, row.message3) << row.type;
        EXPECT_EQ(form.ButtonSend.visible, row.send) << row.type;
        EXPECT_EQ(form.ButtonSend.text, "Отправить") << row.type;
        // Without a printer the search can run again from here; no other error offers it.
        EXPECT_EQ(form.BtnCancel.visible, row.type == 7) << row.type;
        if (row.type == 7) {
            EXPECT_EQ(form.BtnCancel.text, "ПОВТОРИТЬ ПОИСК");
            EXPECT_EQ(form.BtnCancel.tag, pageIndex(Page::TabFind));
        }
        EXPECT_EQ(form.BtnNext.text, "ЗАВЕРШИТЬ") << row.type;
        EXPECT_EQ(form.BtnNext.width, 160) << row.type;
        EXPECT_EQ(form.BtnNext.tag, kTagFinish) << row.type;
        // An empty expected name means no picture member; any other name is expected under
        // Pictures/.
        EXPECT_EQ(form.ErrorImage.member, row.shown[0] ? std::string("Pictures/") + row.shown : "")
            << row.type;
    }
}

TEST_F(MainWndTest, ConfigurationPageForUnidentifiedAndUnexpectedSteps) {
    testsupport::shipPayload(test, parts.workspace, {{"Pictures/393216.png", "png"}});
    // An unidentified device still reaches the configuration page with the 393216.png banner and
    // the update offer, and the page itself records step 31.
    run.reportStep(StepCode::SearchUnidentified);
    window().selectPage(Page::TabConfig);
    EXPECT_EQ(window().form.LabDeviceModel.text, "Устройство не опознано");
    EXPECT_EQ(window().form.LabelConfigInfo.text.substr(0, 1), "C") << "a Latin C, as always";
    EXPECT_EQ(window().form.ImgBanner.member, "Pictures/393216.png");
    EXPECT_EQ(window().form.BtnNext.text, "ОБНОВИТЬ");
    EXPECT_EQ(window().form.BtnNext.tag, pageIndex(Page::TabInstall));
    EXPECT_EQ(run.lastStep(), 31u);

    // After a step the configuration page does not expect, selecting it goes to the error page
    // with result code 254, which the error-page rows show as the unknown error.
    run.reportStep(StepCode::CheckSucceeded);
    window().selectPage(Page::TabConfig);
    EXPECT_EQ(run.resultCode(), 254u);
    EXPECT_EQ(window().page(), Page::TabError);
}

// A printer that powered up in its loader on COM3 after a cut-off update, of this device type;
// after a complete image it runs the firmware the image names. Both shipped images, and the
// configuration page's picture, are in the payload.
class LoaderPagesTest : public MainWndTest {
protected:
    emulator::VirtualPrinter& printerInLoader(uint8_t deviceType) {
        std::vector<std::pair<std::string, std::string>> images;
        // Each image is its shipped file name after a fixed text, a NUL, then 'x' up to 700 bytes,
        // five zero bytes and its type byte, 706 bytes in all. The first image carries type 4 and
        // the second type 5, so a loader of type 5 matches the second image and one of type 7
        // matches neither.
        for (const auto& [shipped, type] :
             {std::pair{kZentorImage, 4}, std::pair{kOstraImage, 5}}) {
            std::string image = "Velmora stand-in firmware " + shipped.fileName() + '\0';
            image.resize(700, 'x');
            image += std::string("\0\0\0\0\0", 5) + static_cast<char>(type);
            images.emplace_back(ShippedImageMember(shipped), image);
        }
        images.emplace_back("Pictures/393216.png", "png");
        testsupport::shipPayload(test, parts.workspace, images);
        emulator::PrinterConfig config;
        config.model = "3";
        auto& printer = addPrinter("COM3", config);
        listPorts({{"\\Device\\Serial0", "COM3"}});
        emulator::LoaderConfig loader;
        loader.powerUpInLoader();
        loader.deviceType = deviceType;
        addLoader(printer, loader);
        return printer;
    }

    void searchThroughTheWindow() {
        // Selecting the find page starts the search directly, without create() and its validation,
        // so no steps before 4 are recorded.
        window().selectPage(Page::TabFind);
        ASSERT_TRUE(
            dispatcher.pumpUntil([&] { return run.idle() && window().page() != Page::TabFind; }));
    }
};

TEST_F(LoaderPagesTest, ConfigurationPageSaysThePrinterWaitsInItsLoaderAndNextRestoresIt) {
    printerInLoader(0x05);

    searchThroughTheWindow();

    ASSERT_EQ(window().page(), Page::TabConfig);
    EXPECT_EQ(window().form.LabDeviceModel.text, "Модель будет определена после восстановления");
    EXPECT_EQ(window().form.LabelConfigInfo.text,
              "Устройство найдено в режиме загрузчика после незавершенного обновления прошивки. "
              "Прошивка будет восстановлена. Нажмите \"ДАЛЕЕ\", чтобы начать обновление");
    EXPECT_TRUE(window().form.LabelConfigInfo2.visible);
    EXPECT_EQ(window().form.LabelConfigInfo2.text, "Порт COM3, тип устройства 0x05");
    EXPECT_EQ(window().form.ImgBanner.member, "Pictures/393216.png");
    EXPECT_EQ(window().form.BtnNext.text, "ДАЛЕЕ");
    EXPECT_EQ(window().form.BtnNext.tag, pageIndex(Page::TabInstall));
    // Only the search's steps: 7 takes the place of the 5 seen after 4 in the other runs, then 31
    // follows as for any update.
    EXPECT_EQ(steps(), stepList({4, 7, 31}));
}

TEST_F(LoaderPagesTest, ErrorPageNamesTheLoaderThatNoImageFits) {
    printerInLoader(0x07);

    searchThroughTheWindow();

    ASSERT_EQ(window().page(), Page::TabError);
    EXPECT_EQ(window().form.ErrorTitle.text, "Устройство не найдено");
    EXPECT_EQ(window().form.ErrorMessage2.text,
              "Устройство ожидает прошивку в режиме загрузчика (тип 0x07), но подходящей прошивки "
              "нет в программе установки");
    // Result code 7 is the error type that the error-page rows show as not found.
    EXPECT_EQ(run.resultCode(), 7u);
}

TEST_F(LoaderPagesTest, UnattendedRestoresThePrinterAndInstallsAsAFirstInstall) {
    // The printer also behind the bridge's cash-side port once the (scripted) bridge runs.
    emulator::VirtualPrinter& printer = printerInLoader(0x05);
    ports.attach("COM11", &printer);
    test.files.addFile(bridgeSettingsPath(test.platform()),
                       "virtual_port_out=COM11\r\nfr_connection_type=COM\r\n");

    const UnattendedOutcome outcome = unattended();

    EXPECT_EQ(outcome.exitCode, 0);
    // After 7, step 31 occurs twice, then 32 and 33, before the install steps that the
    // first-install run also has.
    EXPECT_EQ(steps(), stepList({0, 1, 2, 4, 7, 31, 31, 32, 33, 13, 14, 53, 38, 17, 41}));
    EXPECT_TRUE(window().resultShown);
    EXPECT_EQ(printer.config().version, (std::vector<std::string>{"665", "4", "32"}));
}

// While the validation task started by create() runs, a close is refused with one warning that
// shows no cancel button. Once the run is idle, the close is allowed.
TEST_F(MainWndTest, CloseIsRefusedWhileATaskRuns) {
    window().create();  // the validation runs
    EXPECT_FALSE(window().FormCloseQuery());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0], "Предупреждение: Не закрывайте программу до завершения процесса ");
    EXPECT_FALSE(dialogs.cancelShown[0]);
    ASSERT_TRUE(dispatcher.pumpUntil([&] { return run.idle(); }));
    EXPECT_TRUE(window().FormCloseQuery());
}

TEST_F(MainWndTest, ExitActionsGuards) {
    struct Row {
        const char* name;
        bool tillo, agentRunning, devMode, resultShown, agentWasRunning;
        size_t schtasks;  // launches
        bool started;     // the agent opened
    };
    // All rows share one window and one set of fakes, so each row counts only the launches made
    // after launchesBefore. Two schtasks launches are the delete and the create of the logon task.
    // A running agent or a tillo row stops both scheduling and starting, and devMode does both
    // anyway.
    const Row rows[] = {
        {"nothing shown, no agent before", false, false, false, false, false, 0, false},
        {"agent was running at start", false, false, false, false, true, 0, true},
        {"result shown", false, false, false, true, false, 2, true},
        {"agent running now", false, true, false, true, false, 0, false},
        {"Tillo, not confirmed", true, false, false, true, false, 0, false},
        {"-dev skips the guards", true, true, true, true, false, 2, true},
    };
    const char* const tilloKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velmora";
    // The agent is installed in its protected folder once for all rows, so only the guards decide
    // what happens.
    installAgent();
    for (const Row& row : rows) {
        const size_t launchesBefore = test.processes.launches().size();
        // The uninstall entry is written or removed for every row, so no row sees an earlier row's
        // DisplayName.
        if (row.tillo) {
            test.registry.setString(platform::RegRoot::LocalMachine, tilloKey, "DisplayName",
                                    "Tillo");
        } else {
            (void)test.registry.deleteTree(platform::RegRoot::LocalMachine, tilloKey);
        }
        uint32_t agent = 0;
        if (row.agentRunning) {
            agent = test.processes.addProcess("Skylet.exe");
        }
        window().devMode = row.devMode;
        window().resultShown = row.resultShown;
        window().agentWasRunning = row.agentWasRunning;
        window().exitActions();
        // The fake agent process is removed after the call so the next row starts without a
        // running agent.
        if (agent != 0) {
            test.processes.removeProcess(agent);
        }
        const auto all = test.processes.launches();
        const std::vector<platform::ProcessLaunch> launches(all.begin() + launchesBefore,
                                                            all.end());
        const std::string schtasks = platform::joinPath(test.system.systemFolder(), "schtasks.exe");
        EXPECT_EQ(static_cast<size_t>(
                      std::count_if(launches.begin(), launches.end(),
                                    [&](const auto& l) { return l.application == schtasks; })),
                  row.schtasks)
            << row.name;
        // When the agent is opened, it is the last launch, after any schtasks runs.
        const bool started =
            !launches.empty() && launches.back().application == "C:\\PortRelay\\Skylet.exe";
        EXPECT_EQ(started, row.started) << row.name;
        if (started) {
            EXPECT_TRUE(launches.back().hidden) << row.name;
        }
    }
}

// Every program the window starts (schtasks for the logon task, the driver installer, the agent)
// gets the machine's environment, never the user's that the installer was started with.
TEST_F(MainWndTest, EveryProgramTheWindowStartsGetsTheMachinesEnvironment) {
    // The user's environment is planted in the registry. childEnvironmentFault returns an empty
    // string for a launch that got the machine's environment instead.
    testsupport::plantUserEnvironment(test.registry);
    installAgent();
    platform::zip::ZipWriter agentPackage(platform::LocalTime{2026, 1, 1, 0, 0, 0, 0});
    ASSERT_TRUE(agentPackage.addFile(kAgentProgram, "MZ agent").ok());
    testsupport::shipPayload(
        test, parts.workspace,
        {{kAgentPackage, agentPackage.finish()},
         {"Setup/stm32/VCP_V1.5.0_Setup_W8_x86_32bits.exe", "MZ driver installer"}});
    struct Row {
        const char* name;
        std::function<void()> action;
        size_t launches;
    };
    // The logon task takes two launches (delete and create); the driver installer and the agent
    // take one each.
    const Row rows[] = {
        {"the logon task", [&] { window().scheduleAgent(); }, 2},
        {"the driver installer", [&] { window().STM32Click(); }, 1},
        {"the agent",
         [&] {
             // agentWasRunning alone makes the exit actions open the agent, as in the guard rows.
             window().agentWasRunning = true;
             window().exitActions();
         },
         1},
    };
    for (const Row& row : rows) {
        const size_t before = test.processes.launches().size();
        row.action();
        const auto all = test.processes.launches();
        ASSERT_EQ(all.size() - before, row.launches) << row.name;
        for (size_t i = before; i < all.size(); ++i) {
            EXPECT_EQ(testsupport::childEnvironmentFault(all[i], test.system), "")
                << row.name << ": " << all[i].commandLine;
        }
    }
}

// The logon task: schtasks of the system folder, and its delete over before the create starts
// (bounded; a delete still running is logged and the task made all the same). Without a system
// folder nothing is started.
TEST_F(MainWndTest, TheLogonTaskIsDeletedBeforeItIsMadeBySchtasksOfTheSystemFolder) {
    struct Row {
        const char* name;
        const char* windowsFolder;
        const char* systemFolder;
        bool deleteHangs;
        size_t launches;
        // Text the log must hold afterwards, or null when nothing is checked.
        const char* logged;
    };
    // The hanging delete last: the fake keeps its rule.
    const Row rows[] = {
        {"delete ends", "C:\\Windows", "C:\\Windows\\system32", false, 2, nullptr},
        {"no system folder", "C:\\Windows", "", false, 0,
         "Задача входа агента не создана: системная папка неизвестна"},
        {"no Windows folder: no full path for the agent", "", "C:\\Windows\\system32", false, 0,
         "Задача входа агента не создана: папка Windows неизвестна"},
        {"delete hangs", "D:\\WINNT", "D:\\WINNT\\System32", true, 2,
         "schtasks /Delete не завершилась за 30000 мс, задача создаётся"},
    };
    for (const Row& row : rows) {
        const size_t before = test.processes.launches().size();
        test.system.setWindowsFolder(row.windowsFolder);
        test.system.setSystemFolder(row.systemFolder);
        installAgent(std::string(row.windowsFolder).substr(0, 3));
        if (row.deleteHangs) {
            fakes::FakeProcesses::Script hangs;
            // With no runsMs the delete never ends, so the 30000 ms wait bound is what lets the
            // create go ahead.
            hangs.runsMs = std::nullopt;
            test.processes.onLaunch("/Delete", hangs);
        }
        window().scheduleAgent();

        const auto all = test.processes.launches();
        ASSERT_EQ(all.size() - before, row.launches) << row.name;
        if (row.launches == 2) {
            const auto& remove = all[before];
            const auto& create = all[before + 1];
            const std::string schtasks = platform::joinPath(row.systemFolder, "schtasks.exe");
            EXPECT_EQ(remove.application, schtasks) << row.name;
            EXPECT_EQ(create.application, schtasks) << row.name;
            EXPECT_NE(remove.commandLine.find(" /Delete "), std::string::npos) << row.name;
            EXPECT_NE(create.commandLine.find(" /Create "), std::string::npos) << row.name;
            EXPECT_EQ(remove.waitMs, 30000u) << row.name << ": the delete is waited for";
            EXPECT_EQ(create.waitMs, 0u) << row.name << ": the create is not";
        }
        if (row.logged != nullptr) {
            EXPECT_TRUE(logHas(row.logged)) << row.name;
        }
    }
    // The bound is a setting.
    EXPECT_EQ(parts.settings.agentTaskDeleteTimeoutMs, 30000u);
}

TEST_F(MainWndTest, DriverInstallerNameFromWindowsVersionAndWow64) {
    struct Row {
        uint32_t major, minor;
        bool wow64;
        const char* name;
    };
    // Version 6.1 selects the W7 installer, while 6.2 and 10.0 select the W8 one. wow64 selects
    // x64 over x86.
    const Row rows[] = {
        {6, 1, true, "VCP_V1.5.0_Setup_W7_x64_64bits.exe"},
        {6, 1, false, "VCP_V1.5.0_Setup_W7_x86_32bits.exe"},
        {10, 0, true, "VCP_V1.5.0_Setup_W8_x64_64bits.exe"},
        {6, 2, false, "VCP_V1.5.0_Setup_W8_x86_32bits.exe"},
    };
    std::vector<std::pair<std::string, std::string>> payload;
    for (const Row& row : rows) {
        // Each payload file's content repeats its name, so the launched copy can be matched to its
        // source.
        payload.push_back({std::string("Setup/stm32/") + row.name, std::string("MZ ") + row.name});
    }
    testsupport::shipPayload(test, parts.workspace, payload);
    for (const Row& row : rows) {
        test.system.setOsVersion(row.major, row.minor);
        test.system.setWow64(row.wow64);
        window().STM32Click();
        const auto launches = test.processes.launches();
        ASSERT_FALSE(launches.empty());
        // The payload's installer of that name, from a copy outside the work folder.
        const std::string file = windowsPath(launches.back().application);
        EXPECT_EQ(file.substr(file.rfind('\\') + 1), row.name);
        // rfind at position 0 is a prefix test: the copy must lie in a Velmora- folder under
        // C:\Windows\Temp.
        EXPECT_EQ(file.rfind("C:\\Windows\\Temp\\Velmora-", 0), 0u) << file;
        EXPECT_EQ(test.files.content(launches.back().application), std::string("MZ ") + row.name);
        // Unlike the schtasks and agent launches, the driver installer runs visibly.
        EXPECT_FALSE(launches.back().hidden);
    }
}

// The driver installer lies in the work folder, which any program of the user's can change: one
// that is no longer the program's own is not opened.
TEST_F(MainWndTest, AChangedDriverInstallerIsNotOpened) {
    const std::string name = "Setup/stm32/VCP_V1.5.0_Setup_W8_x86_32bits.exe";
    testsupport::shipPayload(test, parts.workspace, {{name, "MZ driver installer"}});
    // The work folder's copy is overwritten after shipping, so its content no longer matches the
    // payload's. The click logs a refusal and launches nothing.
    test.files.addFile(shippedFilePath(parts.workspace, name), "MZ something else");

    window().STM32Click();

    EXPECT_TRUE(test.processes.launches().empty());
    const auto lines = logLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("Не открыто: ", 0), 0u) << lines.back();
}

// The sites are settings that a user can override without elevation (VELMORA_HELP_SITE,
// VELMORA_CABINET_SITE); the window opens them with administrator rights, so what does not make
// an https:// page is refused at the click and logged.
TEST_F(MainWndTest, SitesThatAreNotHttpsPagesAreNotOpened) {
    struct Row {
        const char* site;
        bool opened;
    };
    const Row rows[] = {
        {"https://help.velmora.example", true},   {"file:///C:/Windows/System32/calc.exe?", false},
        {"C:\\Users\\Public\\tool.exe #", false}, {"\\\\attacker\\share\\tool.exe?", false},
        {"http://help.velmora.example", false},
    };
    for (const Row& row : rows) {
        // Both sites take the row's value, so whichever site each of the three clicks opens, an
        // accepted value gives three shell calls and a refused one gives three logged refusals.
        parts.settings.helpSite = row.site;
        parts.settings.cabinetSite = row.site;
        const size_t callsBefore = test.processes.shellCalls().size();
        const size_t linesBefore = logLines().size();

        window().ButtonInfoClick();
        window().form.ButtonAgree.onClick();
        window().form.Confident.onClick();

        EXPECT_EQ(test.processes.shellCalls().size() - callsBefore, row.opened ? 3u : 0u)
            << row.site;
        const auto lines = logLines();
        const auto refusals = std::count_if(
            lines.begin() + linesBefore, lines.end(),
            [](const std::string& line) { return line.rfind("Не открыто: ", 0) == 0; });
        EXPECT_EQ(refusals, row.opened ? 0 : 3) << row.site;
    }
}

TEST_F(MainWndTest, SavedSettingsAreFourAnsiLinesWithCrLfAndCancelWritesNothing) {
    window().form.LabelComPort.text = "COM13";
    // A cancelled dialog (no path) writes nothing but still records its request: default name,
    // extension, filter name and pattern, joined by '|'.
    dialogs.savePath = std::nullopt;
    window().BtnSaveClick();
    EXPECT_FALSE(test.files.exists("C:\\out\\settings.txt"));
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0], "Настройки подключения|.txt|Текстовый файл|*.txt");

    // The target folder must exist before the second save. Its last line carries the port from
    // LabelComPort.
    test.files.addFolder("C:\\out");
    dialogs.savePath = "C:\\out\\settings.txt";
    window().BtnSaveClick();
    // The four lines in code page 1251, byte for byte.
    const std::string expected =
        "\xCE\xC1\xCD\xCE\xC2\xCB\xC5\xCD\xC8\xC5 \xC7\xC0\xC2\xC5\xD0\xD8\xC5\xCD\xCE!\r\n"
        "\r\n"
        "\xCD\xC0\xD1\xD2\xD0\xCE\xC9\xCA\xC8 \xC4\xCB\xDF "
        "\xCF\xCE\xC4\xCA\xCB\xDE\xD7\xC5\xCD\xC8\xDF:\r\n"
        "\xEF\xEE\xF0\xF2 COM13\r\n";
    // value_or("") turns a missing file into a failed comparison instead of an empty optional.
    EXPECT_EQ(test.files.content("C:\\out\\settings.txt").value_or(""), expected);
}

TEST_F(MainWndTest, QuestionDialogKeepsItsDesignCaptions) {
    TPickerDlg dialog("Сообщение", "", "", "Заголовок");
    EXPECT_EQ(dialog.BtnOK.text, "ДА");
    EXPECT_EQ(dialog.BtnCancel.text, "НЕТ");
    EXPECT_FALSE(dialog.accepted);
    // ButtonAction sets accepted from the pressed button, true for OK and false for Cancel, and
    // each press overwrites the last.
    dialog.ButtonAction(dialog.BtnOK);
    EXPECT_TRUE(dialog.accepted);
    dialog.ButtonAction(dialog.BtnCancel);
    EXPECT_FALSE(dialog.accepted);
}

}  // namespace
