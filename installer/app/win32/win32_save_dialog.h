#pragma once

#include <windows.h>

#include "installer/app/save_dialog.h"

// The common "save as" dialog (GetSaveFileNameW) over the wizard's window.
class Win32SaveDialog : public SaveDialog {
public:
    explicit Win32SaveDialog(HWND owner = nullptr) : owner_(owner) {}
    void setOwner(HWND owner) { owner_ = owner; }
    std::optional<std::string> askFileName(const SaveDialogRequest& request) override;

private:
    HWND owner_;
};
