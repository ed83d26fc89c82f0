#include "installer/app/unattended.h"

void UnattendedDialogs::showModal(TPickerDlg& dialog) {
    log_.writeLine("Вопрос без окна, ответ \"НЕТ\": " + dialog.caption + ": " + dialog.LabMsg.text);
    dialog.accepted = false;
}

namespace {

std::string summaryOf(const TMainWnd& window, int32_t exitCode, bool notRegistered) {
    const std::string code = " (код выхода " + std::to_string(exitCode) + ")";
    const std::string cabinet = notRegistered ? "; принтер не зарегистрирован в Кабинете" : "";
    if (window.resultShown) {
        return "Velmora Installer: установка завершена, порт для кассовой программы: " +
               window.form.LabelComPort.text + cabinet + code;
    }
    if (window.nothingToUpdate) {
        return "Velmora Installer: обновление не требуется, порт для кассовой программы: " +
               window.form.LabelComPort.text + cabinet + code;
    }
    if (window.page() != Page::TabError) {
        return "Velmora Installer: установка не завершена" + code;
    }
    const std::string held = window.heldPortsShown.empty() ? "" : ". " + window.heldPortsShown;
    return "Velmora Installer: " + window.form.ErrorTitle.text + held + code;
}

}  // namespace

UnattendedOutcome runUnattended(TMainWnd& window, QueueDispatcher& dispatcher, RunState& run,
                                const std::string& email) {
    window.create();
    bool registrationTried = false;
    bool notRegistered = false;
    int stalls = 0;
    while (!window.closed()) {
        // A running task reports through this thread; its Done moves the wizard on.
        dispatcher.serveUntil([&] { return run.idle(); });
        if (window.form.closeRequested) {
            window.form.closeRequested = false;
            if (window.FormCloseQuery()) {
                window.FormClose();
            }
            continue;
        }
        // What "ЗАВЕРШИТЬ" does: the exit actions, then the close.
        const auto finish = [&] {
            window.exitActions();
            window.form.closeRequested = true;
        };
        switch (window.page()) {
            case Page::TabConfig:
            case Page::TabFinish:
                // "ДАЛЕЕ" to the cabinet (on the configuration page: with nothing to update);
                // without an address the run is done here.
                if (email.empty() && window.form.BtnNext.tag == pageIndex(Page::TabCabinet)) {
                    finish();
                } else {
                    window.BtnNextClick();
                }
                break;
            case Page::TabBegin:
            case Page::TabError:
            case Page::TabRegEnd:
                window.BtnNextClick();
                break;
            case Page::TabCabinet:
                if (registrationTried || email.empty()) {
                    // Still here after the attempt: the cabinet refused (its message is logged as
                    // the question answered) or the Tillo question was answered "НЕТ". The admin
                    // asked for a registration: the status says so.
                    if (registrationTried && !notRegistered) {
                        notRegistered = true;
                        run.foldExitValue(ExitCode::kCabinetNotRegistered);
                    }
                    window.BtnCancelClick();  // "ЗАВЕРШИТЬ УСТАНОВКУ"
                } else {
                    registrationTried = true;
                    window.form.EditEmail.text = email;
                    window.form.CheckBoxAgree.checked = true;
                    window.form.BtnNext.enabled = true;
                    window.BtnNextClick();
                }
                break;
            case Page::TabFind:
            case Page::TabInstall:
            case Page::TabCheck:
                // These pages move on when their task is done; idle with nothing running here
                // means the wizard stopped where no button leads on.
                if (++stalls > 1) {
                    finish();
                }
                break;
        }
    }
    const int32_t exitCode = run.exitCode();
    return {exitCode, summaryOf(window, exitCode, notRegistered)};
}
