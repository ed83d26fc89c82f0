#pragma once

// The wizard window's logic over its form model on fakes and virtual printers; the test's thread
// is the window's thread.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "installer/app/main_wnd.h"
#include "installer/app/unattended.h"
#include "installer/services/agent_update.h"
#include "platform/zip/zip_writer.h"
#include "tests/support/shipped_payload.h"
#include "tests/unit/tasks/tasks_fixture.h"

namespace mainwndtest {

using tasktest::TasksTest;

// A path with the Windows separator, whichever the host joined it with.
inline std::string windowsPath(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

class ScriptedDialogs : public DialogPresenter, public SaveDialog {
public:
    void showModal(TPickerDlg& dialog) override {
        shown.push_back(dialog.caption + ": " + dialog.LabMsg.text);
        cancelShown.push_back(dialog.BtnCancel.visible);
        dialog.accepted = answer;
    }
    std::optional<std::string> askFileName(const SaveDialogRequest& request) override {
        requests.push_back(request.defaultName + "|" + request.defaultExtension + "|" +
                           request.filterName + "|" + request.filterPattern);
        return savePath;
    }
    bool answer = false;
    std::optional<std::string> savePath;
    std::vector<std::string> shown;
    std::vector<bool> cancelShown;
    std::vector<std::string> requests;
};

class MainWndTest : public TasksTest {
protected:
    void SetUp() override {
        TasksTest::SetUp();
        test.system.setWindowsFolder("C:\\Windows");
        test.files.addFolder("C:\\work");
        test.files.addFolder("C:\\work\\Pictures");
    }

    TMainWnd& window() {
        if (!window_) {
            window_ = std::make_unique<TMainWnd>(
                context(), TMainWnd::Services{dispatcher, run, dialogs, dialogs, operations},
                switches, agentWasRunning);
        }
        return *window_;
    }

    // The agent as an install leaves it: the agent package's own program in a folder that only
    // administrators can change, below the drive root of the Windows folder.
    void installAgent(const std::string& driveRoot = "C:\\") {
        platform::zip::ZipWriter package(platform::LocalTime{2026, 1, 1, 0, 0, 0, 0});
        ASSERT_TRUE(package.addFile(kAgentProgram, "MZ agent").ok());
        testsupport::shipPayload(test, parts.workspace, {{kAgentPackage, package.finish()}});
        (void)test.files.createProtectedFolder(driveRoot + "PortRelay");
        test.files.addFile(driveRoot + "PortRelay\\" + kAgentProgram, "MZ agent");
    }

    UnattendedOutcome unattended() { return runUnattended(window(), dispatcher, run, ""); }

    std::vector<std::string> steps() const { return events.starting("step "); }

    static std::vector<std::string> stepList(const std::vector<int>& codes) {
        std::vector<std::string> list;
        for (int code : codes) {
            list.push_back("step " + std::to_string(code));
        }
        return list;
    }

    // A printer of current firmware (Zentor 2F, 565.1.0) on the port.
    emulator::VirtualPrinter& currentPrinter(const std::string& port) {
        emulator::PrinterConfig config;
        config.model = "8";
        config.version = {"565", "1", "0"};
        return addPrinter(port, config);
    }

    ScriptedDialogs dialogs;
    CommandLineSwitches switches;
    bool agentWasRunning = false;
    std::unique_ptr<TMainWnd> window_;
};

}  // namespace mainwndtest
