// The result page's printing, the error page's log upload and the cabinet registration run as page
// tasks: the window's thread hands them off and stays free, the page's buttons wait while they
// run, the window refuses to close meanwhile, and their end arrives through the dispatcher.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "tests/unit/app/main_wnd_fixture.h"

namespace {

using namespace mainwndtest;

// The threads a printer's exchanges came from.
class ExchangeThreads {
public:
    explicit ExchangeThreads(emulator::VirtualPrinter& printer) {
        printer.setExchangeObserver([this](const emulator::ExchangeRecord&) {
            std::lock_guard lock(mutex_);
            threads_.insert(std::this_thread::get_id());
        });
    }
    bool any() const {
        std::lock_guard lock(mutex_);
        return !threads_.empty();
    }
    bool includes(std::thread::id thread) const {
        std::lock_guard lock(mutex_);
        return threads_.count(thread) != 0;
    }

private:
    mutable std::mutex mutex_;
    std::set<std::thread::id> threads_;
};

class PageTasksTest : public MainWndTest {
protected:
    // The check has succeeded with the bridge's cash-side port COM11, where a printer answers
    // (or, silent, does not).
    emulator::VirtualPrinter& checkedPrinter(bool silent) {
        test.files.addFile(bridgeSettingsPath(test.platform()),
                           "virtual_port_out=COM11\r\nfiscal_ip_address=192.168.0.7\r\n");
        emulator::PrinterConfig config;
        config.faults.silent = silent;
        run.reportStep(StepCode::CheckSucceeded);
        return addPrinter("COM11", config);
    }

    void pumpIdle() {
        ASSERT_TRUE(dispatcher.pumpUntil([&] { return run.idle(); })) << "the task did not end";
    }

    const std::thread::id windowThread = std::this_thread::get_id();
};

// A printed document's lines as "text|attribute".
std::vector<std::string> linesOf(const emulator::PrintedDocument& document) {
    std::vector<std::string> lines;
    for (const emulator::PrintedLine& line : document.lines) {
        lines.push_back(line.text + "|" + line.attribute);
    }
    return lines;
}

const std::vector<std::string> kPrintedSettings = {"|18", "НАСТРОЙКИ ДЛЯ ПОДКЛЮЧЕНИЯ!|18", "|18",
                                                   "порт: COM11|18", "|18"};

// Entering the result page prints without a click; each "РАСПЕЧАТАТЬ" prints again. A printer that
// does not answer (each command waits its whole time-out) holds nothing of the window: the page is
// drawn, the buttons that would print again or leave wait, the close waits.
TEST_F(PageTasksTest, ResultPagePrintsOffTheWindowsThreadOnEntryAndOnEveryClick) {
    for (const bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "silent printer" : "answering printer");
        window_.reset();
        emulator::VirtualPrinter& printer = checkedPrinter(silent);
        const ExchangeThreads threads(printer);

        window().selectPage(Page::TabFinish);

        const FormModel& form = window().form;
        EXPECT_EQ(form.LabResult.text, "Устройство работает корректно");
        EXPECT_EQ(form.LabelComPort.text, "COM11");
        EXPECT_EQ(form.LabelAddr.text, "192.168.0.7");
        EXPECT_TRUE(form.RectangleCom.visible && form.ResultLayout.visible);
        EXPECT_FALSE(form.ButtonPrint.enabled) << "printing";
        EXPECT_FALSE(form.BtnNext.enabled) << "printing";
        EXPECT_TRUE(form.ButtonSave.enabled) << "saving does not need the printer";
        EXPECT_FALSE(run.idle());
        EXPECT_FALSE(window().FormCloseQuery()) << "the close waits for the printing";
        pumpIdle();
        EXPECT_TRUE(form.ButtonPrint.enabled);
        EXPECT_TRUE(form.BtnNext.enabled);
        EXPECT_EQ(form.BtnNext.text, "ДАЛЕЕ");
        EXPECT_EQ(form.BtnNext.tag, pageIndex(Page::TabCabinet));
        EXPECT_TRUE(window().resultShown);
        EXPECT_TRUE(threads.any());
        EXPECT_FALSE(threads.includes(windowThread)) << "the window's thread talked to the printer";

        window().ButtonPrintClick();
        EXPECT_FALSE(form.ButtonPrint.enabled);
        pumpIdle();
        EXPECT_TRUE(form.ButtonPrint.enabled);
        EXPECT_FALSE(threads.includes(windowThread));

        const auto documents = printer.documents();
        if (silent) {
            EXPECT_TRUE(documents.empty());
            EXPECT_EQ(window().page(), Page::TabFinish) << "the page stays usable";
            EXPECT_EQ(run.resultCode(), 0u) << "a failed print is ignored";
        } else {
            ASSERT_EQ(documents.size(), 2u) << "one print on entry, one per click";
            for (const auto& document : documents) {
                EXPECT_EQ(linesOf(document), kPrintedSettings);
                EXPECT_TRUE(document.closed);
            }
        }
        dialogs.shown.clear();
    }
}

TEST_F(PageTasksTest, ResultPageAfterAnUnsuccessfulCheckIsError254AndPrintsNothing) {
    emulator::VirtualPrinter& printer = checkedPrinter(false);
    run.reportStep(StepCode::CheckAfterUpdateBegin);  // the check did not end with step 17

    window().selectPage(Page::TabFinish);

    EXPECT_EQ(window().page(), Page::TabError);
    EXPECT_EQ(run.resultCode(), 254u);
    EXPECT_EQ(window().form.ErrorTitle.text, "Неизвестная ошибка");
    EXPECT_TRUE(run.idle()) << "nothing started";
    EXPECT_TRUE(printer.exchanges().empty());
    EXPECT_FALSE(window().resultShown);
}

// The upload runs off the window's thread and keeps the run's result code, which the exit status
// still needs; "Отправить" and "ЗАВЕРШИТЬ" wait for it.
TEST_F(PageTasksTest, LogUploadRunsAsATaskAndKeepsTheRunsResult) {
    struct Row {
        const char* name;
        std::optional<std::string> code;
        const char* message3;
        const char* buttonText;
        bool buttonEnabled;
    };
    const Row rows[] = {
        {"uploaded", std::string("\"7f3a\""),
         "Информация отправлена в поддержку, ваш код:", "\"7f3a\"", false},
        {"failed", std::nullopt, "Отправить информацию в службу поддержки", "Отправить", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        window_.reset();
        run.setResult(ResultCode::BridgeFailed);
        window().showError(code(ResultCode::BridgeFailed));
        std::atomic<bool> onWindowThread{false};
        window().sendLogToSupport = [&] {
            onWindowThread = std::this_thread::get_id() == windowThread;
            return row.code;
        };

        window().ButtonSendClick();

        EXPECT_FALSE(window().form.ButtonSend.enabled);
        EXPECT_FALSE(window().form.BtnNext.enabled) << "\"ЗАВЕРШИТЬ\" waits for the upload";
        EXPECT_FALSE(window().FormCloseQuery());
        pumpIdle();
        EXPECT_FALSE(onWindowThread.load());
        EXPECT_EQ(window().form.ErrorMessage3.text, row.message3);
        EXPECT_EQ(window().form.ButtonSend.text, row.buttonText);
        EXPECT_EQ(window().form.ButtonSend.enabled, row.buttonEnabled);
        EXPECT_TRUE(window().form.BtnNext.enabled);
        EXPECT_EQ(run.resultCode(), 4u) << "the upload cleared the failure the page shows";
        EXPECT_EQ(window().page(), Page::TabError);
    }
}

TEST_F(PageTasksTest, ConnectWaitsForTheAgreementBox) {
    window().selectPage(Page::TabCabinet);
    FormModel& form = window().form;
    EXPECT_EQ(form.LabHeader.text, "Подключение к Кабинету Velmora");
    EXPECT_EQ(form.BtnNext.text, "ПОДКЛЮЧИТЬ");
    EXPECT_EQ(form.BtnCancel.text, "ЗАВЕРШИТЬ УСТАНОВКУ");
    EXPECT_FALSE(form.BtnNext.enabled) << "unticked on entry";
    for (const bool ticked : {true, false, true}) {
        form.CheckBoxAgree.checked = ticked;
        form.CheckBoxAgree.onClick();
        EXPECT_EQ(form.BtnNext.enabled, ticked);
    }
}

// "ПОДКЛЮЧИТЬ": the registration runs off the window's thread with the address as typed; the page's
// buttons wait (the agreement box does not bring "ПОДКЛЮЧИТЬ" back meanwhile). "OK" moves on with
// the address copied; a refusal is shown in the "Ошибка" dialog and the wizard stays.
TEST_F(PageTasksTest, CabinetRegistrationRunsAsATask) {
    struct Row {
        const char* answer;
        Page page;
        const char* email;  // LabelEmail afterwards
        const char* dialog;
    };
    const Row rows[] = {
        {"OK", Page::TabRegEnd, " admin@example.org ", nullptr},
        {"Некорректный адрес электронной почты.", Page::TabCabinet, "Электронная почта",
         "Ошибка: Некорректный адрес электронной почты."},
        {"Нет связи с кабинетом. Попробуйте позже.", Page::TabCabinet, "Электронная почта",
         "Ошибка: Нет связи с кабинетом. Попробуйте позже."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.answer);
        window_.reset();
        dialogs.shown.clear();
        dialogs.cancelShown.clear();
        std::vector<std::string> emails;
        std::atomic<bool> onWindowThread{false};
        window().registerInCabinet = [&](Device&, TaskSink&, const std::string& email) {
            onWindowThread = std::this_thread::get_id() == windowThread;
            emails.push_back(email);
            return std::string(row.answer);
        };
        window().selectPage(Page::TabCabinet);
        FormModel& form = window().form;
        form.EditEmail.text = " admin@example.org ";
        form.CheckBoxAgree.checked = true;
        form.CheckBoxAgree.onClick();

        window().BtnNextClick();

        EXPECT_FALSE(form.BtnNext.enabled);
        EXPECT_FALSE(form.BtnCancel.enabled);
        form.CheckBoxAgree.onClick();
        EXPECT_FALSE(form.BtnNext.enabled) << "the box re-enabled a second registration";
        EXPECT_FALSE(window().FormCloseQuery());
        dialogs.shown.clear();
        pumpIdle();
        EXPECT_FALSE(onWindowThread.load());
        EXPECT_EQ(emails, std::vector<std::string>{" admin@example.org "}) << "sent as typed";
        EXPECT_EQ(window().page(), row.page);
        EXPECT_EQ(form.LabelEmail.text, row.email);
        if (row.dialog) {
            ASSERT_EQ(dialogs.shown.size(), 1u);
            EXPECT_EQ(dialogs.shown[0], row.dialog);
            EXPECT_FALSE(dialogs.cancelShown[0]) << "only \"ДА\"";
            EXPECT_TRUE(form.BtnNext.enabled) << "another attempt";
            EXPECT_TRUE(form.BtnCancel.enabled);
        } else {
            EXPECT_TRUE(dialogs.shown.empty());
            EXPECT_EQ(form.BtnNext.text, "СПАСИБО");
        }
    }
}

// With Tillo installed the connect button asks first: "НЕТ" (or a dialog closed without an answer)
// keeps the page and sends nothing; "ДА" registers.
TEST_F(PageTasksTest, TilloQuestionDecidesWhetherTheRegistrationRuns) {
    test.registry.setString(platform::RegRoot::LocalMachine,
                            "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velmora",
                            "DisplayName", "Tillo");
    for (const bool answer : {false, true}) {
        SCOPED_TRACE(answer ? "ДА" : "НЕТ");
        window_.reset();
        dialogs.shown.clear();
        dialogs.answer = answer;
        int registrations = 0;
        window().registerInCabinet = [&](Device&, TaskSink&, const std::string&) {
            ++registrations;
            return std::string("OK");
        };
        window().selectPage(Page::TabCabinet);
        window().form.CheckBoxAgree.checked = true;
        window().form.CheckBoxAgree.onClick();

        window().BtnNextClick();
        pumpIdle();

        ASSERT_FALSE(dialogs.shown.empty());
        EXPECT_EQ(dialogs.shown[0].rfind("Предупреждение: У Вас установлено ПО Tillo.", 0), 0u)
            << dialogs.shown[0];
        EXPECT_EQ(window().agentConfirmed, answer);
        EXPECT_EQ(registrations, answer ? 1 : 0);
        EXPECT_EQ(window().page(), answer ? Page::TabRegEnd : Page::TabCabinet);
    }
}

}  // namespace
