/*
 * Drives the installer wizard by reading and writing a FormModel: the constructor wires the form's
 * handlers to this class, selectPage stores a page index and AppTabsChange runs that page's enter
 * method, which sets texts and buttons and may start a background task through WizardTasks.
 * Buttons carry in their tag either the page that comes next or kTagFinish, and BtnNextClick and
 * BtnCancelClick follow it. The run's last step code decides what the configuration and result
 * pages show. Registration, printing and the support upload go through startPageTask, whose
 * completion callback re-enables the buttons that were disabled meanwhile. On the way out,
 * exitActions decides whether the agent gets a logon task and is started, and FormClose closes the
 * log and deletes the work folder.
 */
#include "installer/app/main_wnd.h"

#include <memory>
#include <vector>

#include "installer/app/shell_open.h"
#include "installer/context/bridge_places.h"
#include "installer/context/shipped_file.h"
#include "installer/device/bridge_settings.h"
#include "installer/firmware/loader_probe.h"
#include "installer/services/agent_update.h"
#include "installer/services/installed_program.h"
#include "installer/services/protected_folder.h"
#include "platform/child_process.h"

namespace {

// Texts shared by several pages and error rows; kSearchAgain is both the error page's retry button
// text and quoted inside the held-ports message.
const char* const kSupport = "Обратитесь в службу поддержки Velmora";
const char* const kSend = "Отправить информацию в службу поддержки";
const char* const kNoConnection = "Нет связи с кабинетом. Попробуйте позже.";
const char* const kDeviceUnavailable =
    "Устойство не доступно. Проверьте подключение устройства и попробуйте еще раз.";
// Appended to the helpSite setting by ButtonInfoClick.
const char* const kHelpArticle =
    "/kb/ostra-printy/podgotovka-k-rabote-ostra-print/podklyuchit-ostra-print-k-windows/"
    "?sphrase_id=52509";
// Both texts begin with a Latin "C", as the product has always shown them.
const char* const kInstallAll =
    "C"
    "ейчас произойдет установка (обновление) программного обеспечения и службы PortRelay";
const char* const kUpdateAll =
    "C"
    "ейчас произойдет обновление программного обеспечения";
const char* const kSearchAgain = "ПОВТОРИТЬ ПОИСК";
const char* const kLoaderModel = "Модель будет определена после восстановления";
const char* const kLoaderInfo =
    "Устройство найдено в режиме загрузчика после незавершенного обновления прошивки. "
    "Прошивка будет восстановлена. Нажмите \"ДАЛЕЕ\", чтобы начать обновление";

// The error page's texts for a result code.
struct ErrorTexts {
    // Matched against the result code given to showError; send decides whether the send button
    // shows.
    uint32_t type;
    const char* title;
    const char* message;
    const char* message3;
    bool send;
};

// showError scans every row and keeps the last whose type matches; a type found in no row uses
// kUnknownError.
const ErrorTexts kErrorTexts[] = {
    {1, "Ваша операционная система не совместима с ККТ!", "", "", false},
    {2, "Ошибка при обновлении прошивки", kSupport, kSend, true},
    {4, "Ошибка при установке службы PortRelay", kSupport, kSend, true},
    {7, "Устройство не найдено", "Проверьте подключение ККТ к компьютеру и перезапустите программу",
     "", false},
    {9, "Ошибка при установке агента", kSupport, kSend, true},
};
const ErrorTexts kUnknownError = {0, "Неизвестная ошибка", kSupport, kSend, true};

}  // namespace

// Lets background tasks write status text straight into a form control; it holds a reference, so
// it is valid only while the form of this window exists.
struct TMainWnd::Label : StatusLabel {
    explicit Label(form::Control& control) : control(control) {}
    void setText(const std::string& text) override { control.text = text; }
    form::Control& control;
};

// Same role as Label for progress bars: the task's max and value land in the referenced form bar.
struct TMainWnd::Bar : ::ProgressBar {
    explicit Bar(form::ProgressBar& bar) : bar(bar) {}
    void setMax(int max) override { bar.max = max; }
    void setValue(int value) override { bar.value = value; }
    form::ProgressBar& bar;
};

// The adapters and tasks_ are built over fields of form and over this window, which tasks_ calls
// back; bindHandlers runs last, once every member it captures exists.
TMainWnd::TMainWnd(const OperationContext& context, const Services& services,
                   const CommandLineSwitches& switches, bool agentWasRunningAtStart)
    : agentWasRunning(agentWasRunningAtStart),
      context_(context),
      services_(services),
      switches_(switches),
      findLabel_(std::make_unique<Label>(form.LabelFind)),
      installLabel_(std::make_unique<Label>(form.LabCurrentProgress)),
      checkLabel_(std::make_unique<Label>(form.LabelCheck)),
      findBar_(std::make_unique<Bar>(form.ProgressBarFind)),
      installBar_(std::make_unique<Bar>(form.PBCurrent)),
      checkBar_(std::make_unique<Bar>(form.ProgressBarCheck)),
      tasks_(std::make_unique<WizardTasks>(context, services.dispatcher, services.run, *this,
                                           services.operations)) {
    bindHandlers();
}

// The body runs before any member is destroyed, so the form fields and adapters that a finishing
// task writes through are still alive while tasks_ winds down.
TMainWnd::~TMainWnd() {
    // A running task's Done reaches this window: wait for it while everything is whole.
    tasks_.reset();
}

// Every handler captures this, so the form must not call them after the window is gone. The check
// box re-enables Next only on the cabinet page and only while no registration runs; the
// registration's completion applies the check state itself.
void TMainWnd::bindHandlers() {
    form.BtnNext.onClick = [this] { BtnNextClick(); };
    form.BtnCancel.onClick = [this] { BtnCancelClick(); };
    form.STM32.onClick = [this] { STM32Click(); };
    form.ButtonInfo.onClick = [this] { ButtonInfoClick(); };
    form.TimerFind.onTimer = [this] { TimerFindTimer(); };
    form.TimerCheck.onTimer = [this] { TimerCheckTimer(); };
    form.ButtonPrint.onClick = [this] { ButtonPrintClick(); };
    form.ButtonSave.onClick = [this] { BtnSaveClick(); };
    form.ButtonSend.onClick = [this] { ButtonSendClick(); };
    form.CheckBoxAgree.onClick = [this] {
        if (page() == Page::TabCabinet && !registering_) {
            form.BtnNext.enabled = form.CheckBoxAgree.checked;
        }
    };
    // The shell's result is dropped: a link that fails to open leaves the page as it is.
    form.ButtonAgree.onClick = [this] {
        (void)openWithShell(context_,
                            {ShellTarget::Kind::WebPage,
                             context_.settings().cabinetSite + "/polzovatelskoe-soglashenie"},
                            true);
    };
    form.Confident.onClick = [this] {
        (void)openWithShell(
            context_,
            {ShellTarget::Kind::WebPage, context_.settings().cabinetSite + "/confidential"}, true);
    };
    form.onCloseQuery = [this] { return FormCloseQuery(); };
    form.onClose = [this] { FormClose(); };
}

// tabIndex is reset before selecting the first page so that enterBegin runs even on a repeated
// create; the "-dev" suffix marks the caption only when the switch was given.
void TMainWnd::create() {
    services_.run.reportStep(StepCode::Start);
    if (switches_.devMode) {
        devMode = true;
        form.caption += " -dev";
    }
    form.stayOnTop = switches_.stayOnTop;
    form.tabIndex = -1;
    selectPage(Page::TabBegin);
}

// The bridge install folder joined with the agent's program name by one backslash, so the result
// always contains a backslash.
std::string TMainWnd::agentPath() const {
    return bridgeInstallFolder(context_.platform()) + "\\" + kAgentProgram;
}

// AppTabsChange runs even when the page is already selected, so selecting a page always re-applies
// its enter method.
void TMainWnd::selectPage(Page page) {
    form.tabIndex = pageIndex(page);
    AppTabsChange();
}

// Shows the button and sets its text, width and tag; enabled is left as it is, and callers set it
// after.
void TMainWnd::setButton(form::Control& button, const std::string& text, int width, int tag) {
    button.visible = true;
    button.text = text;
    button.width = width;
    button.tag = tag;
}

// Next is enabled before the page's enter method runs, so each page starts from an enabled Next
// and only the pages that need it disable it afterwards.
void TMainWnd::AppTabsChange() {
    form.BtnNext.enabled = true;
    switch (page()) {
        case Page::TabBegin:
            return enterBegin();
        case Page::TabFind:
            return enterFind();
        case Page::TabConfig:
            return enterConfig();
        case Page::TabInstall:
            return enterInstall();
        case Page::TabFinish:
            return enterFinish();
        case Page::TabCheck:
            return enterCheck();
        case Page::TabError:
            return enterError();
        case Page::TabCabinet:
            return enterCabinet();
        case Page::TabRegEnd:
            return enterRegEnd();
    }
}

// Any running agent process is ended on entry. Validation starts only while the run's last step is
// 0; once another step is recorded, returning here leaves Next enabled at once.
void TMainWnd::enterBegin() {
    endAgentProcesses();
    form.LabHeader.text = "Подготовка к установке";
    form.BtnCancel.visible = false;
    setButton(form.BtnNext, "НАЙТИ УСТРОЙСТВО", 220, pageIndex(Page::TabFind));
    if (services_.run.lastStep() == 0) {
        // The search waits for the validation: both use the run's result code.
        form.BtnNext.enabled = false;
        tasks_->startValidation();
    }
}

// Called when validation ends; Next is enabled only if the wizard is still on the first page, and
// otherwise the flag alone records it.
void TMainWnd::validationDone() {
    validationFinished_ = true;
    if (page() == Page::TabBegin) {
        form.BtnNext.enabled = true;
    }
}

// Next is hidden, so the page cannot be left by the user; the search reports through the find
// label and bar.
void TMainWnd::enterFind() {
    form.LabHeader.text = "Поиск устройства";
    form.BtnCancel.visible = false;
    form.BtnNext.visible = false;
    form.LabState.text =
        "Выполняется поиск устройств\r\nи программного обеспечения...\r\nЭто может занять "
        "несколько минут";
    tasks_->startSearch(findLabel_.get(), findBar_.get());
}

// Builds the payload member name, e.g. "Error.png" gives "Pictures/Error.png". Returns false and
// leaves the picture unchanged when the name is empty, the own payload cannot be opened or lacks
// that member.
bool TMainWnd::showPicture(form::Picture& picture, const std::string& name) {
    const std::string member = "Pictures/" + name;
    const auto payload = openOwnPayload(context_.platform());
    if (name.empty() || !payload || payload->find(member) == nullptr) {
        return false;
    }
    picture.member = member;
    return true;
}

// Next leads to the install page; Cancel stays hidden, so the update is the only way forward.
void TMainWnd::offerUpdate() {
    form.BtnCancel.visible = false;
    setButton(form.BtnNext, "ОБНОВИТЬ", 160, pageIndex(Page::TabInstall));
}

// The last step decides the page: unidentified with a device waiting in its loader offers a
// restore; unidentified otherwise offers a full install; a device found on a COM or PPP port is
// checked for anything to update; every other case shows an UnexpectedState error.
void TMainWnd::enterConfig() {
    form.LabHeader.text = "Поиск завершен";
    form.LabelConfigInfo2.visible = false;
    form.RectangleConfigCom.visible = false;
    const uint32_t lastStep = services_.run.lastStep();
    Device* device = tasks_->device();
    if (lastStep == static_cast<uint32_t>(StepCode::SearchUnidentified) && device != nullptr &&
        device->waitingLoader) {
        return offerRestore(*device->waitingLoader);
    }
    // Reached also when the device is null or has no waiting loader, so the full install is
    // offered without a device model.
    if (lastStep == static_cast<uint32_t>(StepCode::SearchUnidentified)) {
        form.LabDeviceModel.text = "Устройство не опознано";
        form.LabelConfigInfo.text = kInstallAll;
        showPicture(form.ImgBanner, "393216.png");
        services_.run.reportStep(StepCode::RollBack);
        return offerUpdate();
    }
    // Only the two "found" steps with a device present pass; the result code is set before the
    // error page so the run records it.
    if ((lastStep != static_cast<uint32_t>(StepCode::SearchFoundCom) &&
         lastStep != static_cast<uint32_t>(StepCode::SearchFoundPpp)) ||
        device == nullptr) {
        services_.run.setResult(ResultCode::UnexpectedState);
        return showError(code(ResultCode::UnexpectedState));
    }
    form.LabDeviceModel.text = device->DisplayName();
    showPicture(form.ImgBanner, device->PictureName());
    // isJarVersionCurrent answers false in "-dev", where the firmware is never current either.
    // Nothing to update only when the printer answered through the running bridge, as the cash
    // software reaches it: found on the bridge's physical port, the bridge is not running; found
    // on another port, the bridge leads to one the printer has left (plugged into another USB
    // socket, it came back under another number). The update then starts or reinstalls it.
    const auto port = ComPort::fromNumberText(device->portNumberText);
    // All five must hold, e.g. firmware current, answered through the bridge on a port the bridge
    // itself provides, and both jars current: then nothing is updated. If any one fails, the run
    // records RollBack and the update is offered.
    if (device->FirmwareIsCurrent() && device->viaBridge && port &&
        isBridgeVirtualPort(context_.platform(), *port) &&
        services_.operations.isJarVersionCurrent(context_, kBridgeJar) &&
        services_.operations.isJarVersionCurrent(context_, kAgentJar)) {
        services_.run.reportStep(StepCode::NothingToUpdate);
        nothingToUpdate = true;
        // The cash software's port is read from the bridge settings, and its frame is shown here
        // because no result page follows on this path.
        form.LabelComPort.text = readVirtualPortOut(context_.platform());
        form.RectangleConfigCom.visible = true;
        form.LabelConfigInfo.text =
            "У вас установлено последнее программное обеспечение. Обновление не требуется.";
        form.BtnCancel.visible = false;
        // Next goes straight to the cabinet page, skipping install, check and result, so
        // resultShown stays false and exitActions then schedules no logon task.
        setButton(form.BtnNext, "ДАЛЕЕ", 140, pageIndex(Page::TabCabinet));
        return;
    }
    services_.run.reportStep(StepCode::RollBack);
    form.LabelConfigInfo.text = kUpdateAll;
    offerUpdate();
}

// Shows the loader's port and device type in the second info line, which enterConfig hid on entry,
// and leads Next to the install page where the restore runs.
void TMainWnd::offerRestore(const WaitingLoader& loader) {
    form.LabDeviceModel.text = kLoaderModel;
    form.LabelConfigInfo.text = kLoaderInfo;
    form.LabelConfigInfo2.text =
        "Порт " + loader.port.name() + ", тип устройства " + deviceTypeText(loader.deviceType);
    form.LabelConfigInfo2.visible = true;
    showPicture(form.ImgBanner, "393216.png");
    services_.run.reportStep(StepCode::RollBack);
    form.BtnCancel.visible = false;
    setButton(form.BtnNext, "ДАЛЕЕ", 140, pageIndex(Page::TabInstall));
}

// Both buttons are hidden while the install runs; it reports through the install label and bar.
void TMainWnd::enterInstall() {
    form.LabHeader.text = "Установка (обновление) устройства";
    form.BtnCancel.visible = false;
    form.BtnNext.visible = false;
    tasks_->startInstall(installLabel_.get(), installBar_.get());
}

// Like the install page: no buttons while the check task reports through its label and bar.
void TMainWnd::enterCheck() {
    form.LabHeader.text = "Установка (обновление) ПО завершено";
    form.BtnCancel.visible = false;
    form.BtnNext.visible = false;
    tasks_->startCheck(checkLabel_.get(), checkBar_.get());
}

// Shown only after a successful check; any other last step turns into an UnexpectedState error. It
// fills in the fiscal IP and the virtual port, prints them at once and sets resultShown, which
// makes exitActions schedule the agent.
void TMainWnd::enterFinish() {
    form.LabHeader.text = "Проверка завершена";
    if (services_.run.lastStep() != static_cast<uint32_t>(StepCode::CheckSucceeded)) {
        services_.run.setResult(ResultCode::UnexpectedState);
        return showError(code(ResultCode::UnexpectedState));
    }
    form.RectangleCom.visible = true;
    form.ResultLayout.visible = true;
    form.BtnCancel.visible = false;
    setButton(form.BtnNext, "ДАЛЕЕ", 140, pageIndex(Page::TabCabinet));
    form.ButtonPrint.visible = true;
    form.ButtonSave.visible = true;
    form.LabResult.text = "Устройство работает корректно";
    form.LabelAddr.text = readFiscalIpAddress(context_.platform());
    form.LabelComPort.text = readVirtualPortOut(context_.platform());
    // Runs after setButton, so the Next it disables is already visible and tagged; the print's
    // completion enables it again.
    printSettings();
    resultShown = true;
}

// Next finishes the wizard; showError fills in the texts after this runs.
void TMainWnd::enterError() {
    form.LabHeader.text = "Ошибка";
    form.ErrorMessage2.visible = true;
    form.BtnCancel.visible = false;
    setButton(form.BtnNext, "ЗАВЕРШИТЬ", 160, kTagFinish);
}

// Next stays disabled until the agreement box is checked, and Cancel finishes the installation;
// any running agent process is ended on entry.
void TMainWnd::enterCabinet() {
    form.LabHeader.text = "Подключение к Кабинету Velmora";
    setButton(form.BtnNext, "ПОДКЛЮЧИТЬ", 220, pageIndex(Page::TabRegEnd));
    form.BtnNext.enabled = form.CheckBoxAgree.checked;
    setButton(form.BtnCancel, "ЗАВЕРШИТЬ УСТАНОВКУ", 220, kTagFinish);
    services_.run.reportStep(StepCode::CabinetInfo);
    endAgentProcesses();
}

// exitActions runs here on entry and again when Next finishes, since both its buttons are set to
// do so; Cancel returns to the cabinet page.
void TMainWnd::enterRegEnd() {
    form.LabHeader.text = "Подключение к Кабинету завершено";
    setButton(form.BtnNext, "СПАСИБО", 100, kTagFinish);
    setButton(form.BtnCancel, "НАЗАД", 100, pageIndex(Page::TabCabinet));
    exitActions();
    services_.run.reportStep(StepCode::CabinetRegistered);
}

// The page is selected first so that enterError's defaults are in place before this overwrites the
// texts, button and picture.
void TMainWnd::showError(uint32_t type) {
    selectPage(Page::TabError);
    form.ButtonSend.visible = true;
    form.ButtonSend.enabled = true;
    form.ButtonSend.text = "Отправить";
    const ErrorTexts* texts = &kUnknownError;
    for (const ErrorTexts& row : kErrorTexts) {
        if (row.type == type) {
            texts = &row;
        }
    }
    form.ErrorTitle.text = texts->title;
    form.ErrorMessage.text = texts->message;
    form.ErrorMessage2.text = "";
    form.ErrorMessage3.text = texts->message3;
    form.ButtonSend.visible = texts->send;
    // Cleared on every error so a held-ports text from an earlier error is not kept.
    heldPortsShown.clear();
    const Device* device = tasks_->device();
    if (type == code(ResultCode::PrinterNotFound) && device != nullptr && device->waitingLoader) {
        // Found in its loader, but the installer carries no firmware for it.
        form.ErrorMessage2.text = "Устройство ожидает прошивку в режиме загрузчика (тип " +
                                  deviceTypeText(device->waitingLoader->deviceType) +
                                  "), но подходящей прошивки нет в программе установки";
    } else if (type == code(ResultCode::PrinterNotFound) && device != nullptr) {
        // Ports the search could not open are turned into text naming what holds them; an empty
        // text leaves the second message blank.
        heldPortsShown = heldPortsText(heldPorts(device->portsNotOpened));
        if (!heldPortsShown.empty()) {
            form.ErrorMessage2.text =
                heldPortsShown + ". Закройте эту программу и нажмите \"" + kSearchAgain + "\"";
        }
    }
    // Cancel becomes a retry button tagged with the find page, so BtnCancelClick selects the
    // search instead of finishing.
    if (type == code(ResultCode::PrinterNotFound)) {
        // The printer may be plugged in or its port freed meanwhile: the search runs again from
        // here, without a restart of the installer.
        setButton(form.BtnCancel, kSearchAgain, 220, pageIndex(Page::TabFind));
        form.BtnCancel.enabled = true;
    }
    // Falls back in order, e.g. type 7 tries "Pictures/7.png", then "Pictures/Error.png", and with
    // neither the picture is cleared.
    if (!showPicture(form.ErrorImage, std::to_string(type) + ".png") &&
        !showPicture(form.ErrorImage, "Error.png")) {
        form.ErrorImage.member.clear();
    }
}

// Blocks until the modal dialog closes. Only a dialog with Cancel sets agentConfirmed from its
// outcome; a plain message leaves it unchanged.
void TMainWnd::question(const std::string& message, const std::string& title, bool withCancel) {
    TPickerDlg dialog(message, "", "", title);
    dialog.BtnCancel.visible = withCancel;
    dialog.width = 600;
    services_.dialogs.showModal(dialog);
    if (withCancel) {
        agentConfirmed = dialog.accepted;
    }
}

// The tag decides the action: kTagFinish runs the exit actions and asks the view to close, the
// registration page's index starts a registration, and any other tag is a page index to select.
void TMainWnd::BtnNextClick() {
    const int tag = form.BtnNext.tag;
    if (tag == kTagFinish) {
        exitActions();
        form.closeRequested = true;
        return;
    }
    // With the uninstall key present, the user must confirm; a refusal leaves the wizard on the
    // cabinet page with nothing started.
    if (tag == pageIndex(Page::TabRegEnd)) {
        if (tilloInstalled()) {
            question(
                "У Вас установлено ПО Tillo. При совместной работе агента и ПО Tillo возможны сбои "
                "в работе. Вы уверены, что хотите установить агент для работы с Кабинетом Velmora?",
                "Предупреждение", true);
            if (!agentConfirmed) {
                return;
            }
        }
        return startRegistration();
    }
    selectPage(static_cast<Page>(tag));
}

// The result starts as the no-connection text, so an empty registration callback ends as that
// error. The callback is copied into the task, and the done handler shows any answer other than
// "OK" in a dialog and stays on the page.
void TMainWnd::startRegistration() {
    // The printer and two servers answer in their own time: the window stays responsive, and the
    // page's buttons wait, so that no second registration starts and the wizard is not left.
    registering_ = true;
    form.BtnNext.enabled = false;
    form.BtnCancel.enabled = false;
    const std::string email = form.EditEmail.text;
    auto result = std::make_shared<std::string>(kNoConnection);
    auto registration = registerInCabinet;
    tasks_->startPageTask(
        [registration, email, result](Device* device, TaskSink& sink) {
            if (!registration) {
                return;
            }
            *result = device ? registration(*device, sink, email) : kDeviceUnavailable;
        },
        [this, email, result] {
            registering_ = false;
            form.BtnCancel.enabled = true;
            form.BtnNext.enabled = form.CheckBoxAgree.checked;
            if (*result != "OK") {
                question(*result, "Ошибка", false);
                return;
            }
            form.LabelEmail.text = email;
            selectPage(Page::TabRegEnd);
        });
}

// Any tag other than kTagFinish is a page index, e.g. the retry button's find page or the
// registration page's way back.
void TMainWnd::BtnCancelClick() {
    if (form.BtnCancel.tag != kTagFinish) {
        selectPage(static_cast<Page>(form.BtnCancel.tag));
        return;
    }
    exitActions();
    form.closeRequested = true;
}

// The window may close only while the run is idle, and then the exit actions run first; otherwise
// a warning is shown and the close is refused.
bool TMainWnd::FormCloseQuery() {
    if (services_.run.idle()) {
        exitActions();
        return true;
    }
    question("Не закрывайте программу до завершения процесса ", "Предупреждение", false);
    return false;
}

// Records the exit step, runs the statistics hook if set, closes the log with its banner, then
// removes the work folder if it exists.
void TMainWnd::FormClose() {
    services_.run.reportStep(StepCode::Exit);
    if (finishStatistics) {
        finishStatistics();
    }
    TLogFile& log = context_.log();
    if (log.isOpen()) {
        log.writeClosingBanner();
        log.close();
    }
    const std::string& work = context_.workspace().workFolder;
    if (!work.empty() && context_.platform().files().exists(work)) {
        (void)context_.platform().files().removeTree(work);  // a failure to delete is ignored
    }
    closed_ = true;
}

// Outside dev mode nothing happens when the agent already runs, or when the uninstall key exists
// and the agent was neither confirmed nor running at start. Then, e.g., with the result shown the
// agent is scheduled and started; without it, the agent starts only if it was running at start,
// and with no logon task.
void TMainWnd::exitActions() {
    if (!devMode && ((tilloInstalled() && !agentConfirmed && !agentWasRunning) || agentRunning())) {
        return;
    }
    if (resultShown) {
        scheduleAgent();
    }
    if (!resultShown && !agentWasRunning) {
        return;
    }
    startAgent();
}

// The folder is the agent path up to its last backslash, which always exists here; whether it is
// protected goes into the trust check.
InstalledProgram TMainWnd::checkAgent() {
    const std::string path = agentPath();
    const std::string folder = path.substr(0, path.find_last_of('\\'));
    return checkInstalledProgram(context_.platform(), path,
                                 isProtectedFolder(context_.platform(), folder), kAgentPackage,
                                 kAgentProgram);
}

// A refused check or a failed start is only logged, with the reason or the error code; the window
// goes on either way.
void TMainWnd::startAgent() {
    const std::string path = agentPath();
    // Held until it has started: what was checked is what runs.
    const InstalledProgram agent = checkAgent();
    if (!agent.trusted()) {
        context_.Log("Агент не запущен: " + agent.refusal + ": " + path);
        return;
    }
    if (auto opened = platform::openProgram(context_.platform(), path, false); !opened) {
        context_.Log("Агент не запущен: ошибка " + std::to_string(opened.code()) + ": " + path);
    }
}

void TMainWnd::scheduleAgent() {
    // By full path: by its bare name Windows would look in the installer's own folder first.
    const auto schtasks = platform::systemProgram(context_.platform().system(), "schtasks.exe");
    if (!schtasks) {
        context_.Log("Задача входа агента не создана: системная папка неизвестна");
        return;
    }
    // The task starts the agent with the highest rights at every logon: by full path only.
    if (!platform::isAbsoluteWindowsPath(agentPath())) {
        context_.Log("Задача входа агента не создана: папка Windows неизвестна");
        return;
    }
    // The executable is quoted for the command line, as its full path may contain spaces.
    const std::string program = platform::quoteArgument(*schtasks);
    // The delete must be over before the create, or it may take the new task with it.
    platform::ProcessLaunch remove;
    remove.application = *schtasks;
    remove.commandLine = program + " /Delete /TN VelmoraSkylet /F";
    remove.hidden = true;
    remove.waitMs = context_.settings().agentTaskDeleteTimeoutMs;
    // Waits up to the configured time; a delete still running then is logged and the create goes
    // ahead anyway.
    if (auto removed = platform::startChild(context_.platform(), remove);
        removed && !removed->exited) {
        context_.Log("schtasks /Delete не завершилась за " + std::to_string(*remove.waitMs) +
                     " мс, задача создаётся");
    }
    // The task runs the file as it will be then, at every logon: only a file nobody else can
    // change, and the package's own agent now, is given to it. A task left by an earlier run
    // for a file that fails that is gone all the same.
    const InstalledProgram agent = checkAgent();
    if (!agent.trusted()) {
        context_.Log("Задача входа агента не создана: " + agent.refusal + ": " + agentPath());
        return;
    }
    // The create is not waited for, and its outcome is not checked.
    platform::ProcessLaunch create;
    create.application = *schtasks;
    create.commandLine =
        program + " /Create /TN VelmoraSkylet /SC ONLOGON /RL HIGHEST  /TR \"" + agentPath() + "\"";
    create.hidden = true;
    create.waitMs = 0;
    (void)platform::startChild(context_.platform(), create);  // failures are ignored
}

// A failed snapshot ends nothing; every process whose executable name equals the agent's is asked
// to terminate, and each failure is ignored.
void TMainWnd::endAgentProcesses() {
    platform::Processes& processes = context_.platform().processes();
    auto snapshot = processes.snapshot();
    if (!snapshot) {
        return;
    }
    for (const platform::ProcessEntry& process : *snapshot) {
        if (process.exeName == kAgentProgram) {
            (void)processes.terminate(process.pid, static_cast<uint32_t>(-9));
        }
    }
}

// A failed snapshot counts as no agent running.
bool TMainWnd::agentRunning() {
    auto snapshot = context_.platform().processes().snapshot();
    if (!snapshot) {
        return false;
    }
    for (const platform::ProcessEntry& process : *snapshot) {
        if (process.exeName == kAgentProgram) {
            return true;
        }
    }
    return false;
}

// True when the uninstall registry key under LocalMachine opens for reading; the opened key is not
// kept.
bool TMainWnd::tilloInstalled() {
    return context_.platform()
        .registry()
        .openKey(platform::RegRoot::LocalMachine,
                 "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velmora",
                 platform::RegAccess::Read, false)
        .ok();
}

// Picks the driver installer by OS version and bitness, e.g. version 6.1 on 64-bit Windows gives
// "Setup/stm32/VCP_V1.5.0_Setup_W7_x64_64bits.exe"; any other version takes the "_W8_" name.
void TMainWnd::STM32Click() {
    platform::System& system = context_.platform().system();
    const platform::OsVersion version = system.osVersion();
    std::string name = "Setup/stm32/VCP_V1.5.0_Setup";
    name += version.major == 6 && version.minor == 1 ? "_W7_" : "_W8_";
    name += system.is64BitWindows() ? "x64_64bits.exe" : "x86_32bits.exe";
    (void)openWithShell(context_, {ShellTarget::Kind::ShippedFile, name}, true);
}

void TMainWnd::ButtonInfoClick() {
    (void)openWithShell(
        context_, {ShellTarget::Kind::WebPage, context_.settings().helpSite + kHelpArticle}, true);
}

// Each tick adds one to the find bar's value.
void TMainWnd::TimerFindTimer() {
    form.ProgressBarFind.value += 1;
}

void TMainWnd::TimerCheckTimer() {
    form.ProgressBarCheck.value += 1;
}

// Without a device nothing is printed and the buttons are left as they are. The five lines and
// their attributes are moved into the task. On completion Print is re-enabled, and Next only if
// the result page is still shown.
void TMainWnd::printSettings() {
    if (tasks_->device() == nullptr) {
        return;
    }
    const std::string port = form.LabelComPort.text;
    std::vector<std::string> lines = {"", "НАСТРОЙКИ ДЛЯ ПОДКЛЮЧЕНИЯ!", "", "порт: " + port, ""};
    std::vector<std::string> attributes(lines.size(), "18");
    // A printer that stops answering holds each command for its whole time-out: the page stays
    // usable meanwhile, and only what would print again or leave the page waits.
    form.ButtonPrint.enabled = false;
    form.BtnNext.enabled = false;
    tasks_->startPageTask(
        [port, lines = std::move(lines), attributes = std::move(attributes)](Device* device,
                                                                             TaskSink&) {
            if (device) {
                (void)device->PrintLines(port, lines, &attributes);  // outcome ignored
            }
        },
        [this] {
            form.ButtonPrint.enabled = true;
            if (page() == Page::TabFinish) {
                form.BtnNext.enabled = true;
            }
        });
}

void TMainWnd::ButtonPrintClick() {
    printSettings();
}

// A cancelled dialog saves nothing. The four lines each end in CRLF, e.g. port "COM13" gives the
// last line "порт COM13"; the text is converted to the ANSI code page, and a failed conversion or
// write is only logged.
void TMainWnd::BtnSaveClick() {
    const auto path = services_.saveDialog.askFileName(
        {"Настройки подключения", ".txt", "Текстовый файл", "*.txt"});
    if (!path) {
        return;
    }
    std::string text;
    for (const std::string& line :
         {std::string("ОБНОВЛЕНИЕ ЗАВЕРШЕНО!"), std::string(),
          std::string("НАСТРОЙКИ ДЛЯ ПОДКЛЮЧЕНИЯ:"), "порт " + form.LabelComPort.text}) {
        text += line + "\r\n";
    }
    auto ansi = context_.platform().text().fromUtf8(text, platform::CodePage::Ansi);
    if (!ansi) {
        context_.Log("Настройки не сохранены: текст не переводится в кодовую страницу ANSI");
        return;
    }
    if (!context_.platform().files().writeFile(*path, *ansi)) {
        context_.Log("Настройки не сохранены в " + *path);
    }
}

// The code stays empty when no upload callback is set or the upload returns none; then the button
// is re-enabled. Otherwise the third message announces the code and the button shows it as its
// text, staying disabled.
void TMainWnd::ButtonSendClick() {
    // Packing and two requests: off the window's thread. "ЗАВЕРШИТЬ" waits with the button.
    form.ButtonSend.enabled = false;
    form.BtnNext.enabled = false;
    auto supportCode = std::make_shared<std::optional<std::string>>();
    auto upload = sendLogToSupport;
    tasks_->startPageTask(
        [upload, supportCode](Device*, TaskSink&) {
            if (upload) {
                *supportCode = upload();
            }
        },
        [this, supportCode] {
            form.BtnNext.enabled = true;
            if (!*supportCode) {
                form.ButtonSend.enabled = true;  // the button stays, no message
                return;
            }
            form.ErrorMessage3.text = "Информация отправлена в поддержку, ваш код:";
            form.ButtonSend.text = **supportCode;
        });
}
