#pragma once

#include <string>
#include <utility>

#include "installer/app/form_model.h"

// TPickerDlg, the wizard's one question dialog: a message under a title with one or two buttons.
// The caller builds it, adjusts it (hides BtnCancel for a plain message, sets the width), shows it
// modally through a DialogPresenter and reads accepted.
class TPickerDlg {
public:
    // An empty caption keeps the design text of its button ("ДА", "НЕТ").
    TPickerDlg(std::string message, const std::string& cancelCaption, const std::string& okCaption,
               std::string title)
        : caption(std::move(title)) {
        LabMsg.text = std::move(message);
        if (!okCaption.empty()) {
            BtnOK.text = okCaption;
        }
        if (!cancelCaption.empty()) {
            BtnCancel.text = cancelCaption;
        }
    }

    std::string caption;  // the window's title
    form::Control LabMsg = form::designed("Message...");
    form::Control BtnOK = tagged("ДА", 1);
    form::Control BtnCancel = tagged("НЕТ", 0);
    int width = 840;
    bool accepted = false;  // closed by a button whose Tag is not 0

    // Both buttons: remember which one closed the dialog. Closing by the title bar calls nothing
    // and leaves accepted false.
    void ButtonAction(const form::Control& sender) { accepted = sender.tag != 0; }

private:
    static form::Control tagged(std::string text, int tag) {
        form::Control control = form::designed(std::move(text));
        control.tag = tag;
        return control;
    }
};

// Shows a dialog modally over the wizard's window and returns when it has been closed. While it
// is open, the worker's synchronised calls keep reaching the window.
class DialogPresenter {
public:
    virtual ~DialogPresenter() = default;
    virtual void showModal(TPickerDlg& dialog) = 0;
};
