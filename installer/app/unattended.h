#pragma once

#include <cstdint>
#include <string>

#include "installer/app/main_wnd.h"
#include "installer/app/picker_dialog.h"
#include "installer/app/save_dialog.h"
#include "installer/logging/log_file.h"
#include "installer/tasks/queue_dispatcher.h"
#include "installer/tasks/run_state.h"

// For fleets: the wizard's own logic with no window and no prompt. A question is answered with
// the answer that changes nothing ("НЕТ") and logged; nothing is saved to a file.
class UnattendedDialogs : public DialogPresenter, public SaveDialog {
public:
    explicit UnattendedDialogs(TLogFile& log) : log_(log) {}
    void showModal(TPickerDlg& dialog) override;
    std::optional<std::string> askFileName(const SaveDialogRequest&) override { return {}; }

private:
    TLogFile& log_;
};

struct UnattendedOutcome {
    int32_t exitCode = 0;  // the run's accumulated exit code
    std::string summary;   // one line: the outcome and the port for the cash software
};

// Runs the wizard from its first page to its close, pressing each page's default button as a user
// would: the validation, the search, the configuration page's offer, the install, the check, the
// result page (whose entry prints the settings on the printer), then finish. An error page ends
// the run the same way. With an e-mail address the result page goes on to the cabinet
// registration, whose failure ends the run with the cabinet's message. window must be fresh
// (create() not yet called); dispatcher belongs to this thread, which the tasks synchronise with.
UnattendedOutcome runUnattended(TMainWnd& window, QueueDispatcher& dispatcher, RunState& run,
                                const std::string& email);
