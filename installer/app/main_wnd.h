#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "installer/app/command_line.h"
#include "installer/app/form_model.h"
#include "installer/app/picker_dialog.h"
#include "installer/app/save_dialog.h"
#include "installer/context/operation_context.h"
#include "installer/services/install_operations.h"
#include "installer/services/installed_program.h"
#include "installer/tasks/dispatcher.h"
#include "installer/tasks/run_state.h"
#include "installer/tasks/wizard_pages.h"
#include "installer/tasks/wizard_tasks.h"

// The wizard window's logic over its form model: the window state, the entry actions of every
// page, the button handlers, the error page, the close guard and the exit actions. The Win32 view
// renders `form` and calls its handlers; tests and the unattended mode call them directly. The
// window's thread only; the tasks reach it through the dispatcher.
class TMainWnd : public WizardPages {
public:
    // What the window uses besides the run's context. Everything must outlive the window.
    struct Services {
        Dispatcher& dispatcher;
        RunState& run;
        DialogPresenter& dialogs;
        SaveDialog& saveDialog;
        InstallOperations& operations;
    };

    // context: the run's context, whose sink is the window's (steps of page changes).
    TMainWnd(const OperationContext& context, const Services& services,
             const CommandLineSwitches& switches, bool agentWasRunning);
    ~TMainWnd() override;

    // The rest of the window's creation: step 0 (which folds start-up's result into the exit
    // code), the switches, the first page with its entry actions (agent ended, validation started).
    void create();

    FormModel form;

    // --- window state ---
    bool devMode = false;
    bool agentWasRunning = false;
    bool agentConfirmed = false;
    bool resultShown = false;
    // The configuration page found firmware, bridge and agent current: nothing was installed, and
    // LabelComPort holds the installed bridge's port for the cash software.
    bool nothingToUpdate = false;
    // What the last error page said of the ports another program held when a search found no
    // printer ("Порт COM3 занят другой программой"); empty when it named none.
    std::string heldPortsShown;

    // --- handlers (also set on the form's controls) ---
    void AppTabsChange();
    void BtnNextClick();
    void BtnCancelClick();
    bool FormCloseQuery();
    void FormClose();
    void STM32Click();
    void ButtonInfoClick();
    void TimerFindTimer();
    void TimerCheckTimer();
    void ButtonPrintClick();
    void BtnSaveClick();
    void ButtonSendClick();

    // --- operations ---
    void showError(uint32_t type) override;
    void selectPage(Page page) override;
    void exitActions();
    void scheduleAgent();
    // Starts the installed agent (platform::openProgram, with the machine's environment) when it
    // passes checkInstalledProgram; otherwise starts nothing and logs
    // "Агент не запущен: <why>: <path>".
    void startAgent();
    // checkInstalledProgram for the agent at agentPath, in a folder isProtectedFolder vouches for.
    InstalledProgram checkAgent();
    void endAgentProcesses();
    bool agentRunning();
    bool tilloInstalled();
    // Prints the port's settings on the printer as a page task: "РАСПЕЧАТАТЬ" and "ДАЛЕЕ" are
    // disabled until it has ended, whatever its outcome (which is ignored).
    void printSettings();

    // The page shown now.
    Page page() const { return static_cast<Page>(form.tabIndex); }
    // True once FormClose has run.
    bool closed() const { return closed_; }
    // Whether "НАЙТИ УСТРОЙСТВО" may be pressed: the validation has finished.
    bool validationFinished() const { return validationFinished_; }

    // The cabinet pages' registration, set by the cloud side: the printer record, the sink of the
    // page task it runs on (a search reports there) and the e-mail address in, "OK" or the message
    // to show out. Unset, it answers with the network message.
    // Called on a page task's thread (never the window's), one call at a time.
    std::function<std::string(Device& device, TaskSink& sink, const std::string& email)>
        registerInCabinet;
    // The error page's upload of the log, set by the cloud side: the support code, or none when
    // anything failed. Unset, nothing is sent. Called on a page task's thread, one call at a time.
    std::function<std::optional<std::string>()> sendLogToSupport;

    // Run at closing after the last step's report and before the log's closing banner, set by the
    // cloud side: the reports still queued get their bounded time, and what is dropped is logged.
    std::function<void()> finishStatistics;

    // The wizard's full path of the agent, "<drive root>PortRelay\Skylet.exe".
    std::string agentPath() const;

private:
    void enableFindTimer(bool enabled) override { form.TimerFind.enabled = enabled; }
    void enableCheckTimer(bool enabled) override { form.TimerCheck.enabled = enabled; }
    void validationDone() override;

    void enterBegin();
    void enterFind();
    void enterConfig();
    void enterInstall();
    void enterCheck();
    void enterFinish();
    void enterError();
    void enterCabinet();
    void enterRegEnd();
    void offerUpdate();
    // The configuration page for a printer found waiting in its loader: "ДАЛЕЕ" restores it.
    void offerRestore(const WaitingLoader& loader);
    // Shows Pictures/name of the program's own payload; false, changing nothing, when the payload
    // holds no such picture.
    bool showPicture(form::Picture& picture, const std::string& name);
    void setButton(form::Control& button, const std::string& text, int width, int tag);
    void question(const std::string& message, const std::string& title, bool withCancel);
    // The cabinet page's registration as a page task; its end stays on the page with the
    // message or moves on to TabRegEnd.
    void startRegistration();
    void bindHandlers();

    OperationContext context_;
    Services services_;
    CommandLineSwitches switches_;
    bool closed_ = false;
    bool validationFinished_ = false;
    // The cabinet registration runs: the agreement box does not enable "ПОДКЛЮЧИТЬ" meanwhile.
    bool registering_ = false;

    // The form's label and bars as the tasks see them.
    struct Label;
    struct Bar;
    std::unique_ptr<Label> findLabel_, installLabel_, checkLabel_;
    std::unique_ptr<Bar> findBar_, installBar_, checkBar_;

    // Last: its destruction waits for a running task, whose Done still reaches the window.
    std::unique_ptr<WizardTasks> tasks_;
};
