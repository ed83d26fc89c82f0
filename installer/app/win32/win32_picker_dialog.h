#pragma once

#include <windows.h>

#include "installer/app/picker_dialog.h"

// Shows TPickerDlg as a real modal window over the wizard: client area dialog.width x 200 (at 96
// DPI), centred over the owner, the message in Roboto 20 pt above two buttons of 120 x 40 at the
// right. The owner is disabled while it is open; the dialog's own message loop also delivers the
// worker's synchronised calls to the owner. Enter presses "ДА", Esc closes without an answer.
class Win32PickerPresenter : public DialogPresenter {
public:
    explicit Win32PickerPresenter(HWND owner = nullptr) : owner_(owner) {}
    // The window the dialogs stand over, once it exists.
    void setOwner(HWND owner) { owner_ = owner; }
    void showModal(TPickerDlg& dialog) override;

private:
    HWND owner_;
};
