// The installer's entry: one instance at a time, start-up, then the wizard in its window, or with
// "-silent" the same wizard without one.
#include <windows.h>

#include <shellapi.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "installer/app/guarded_run.h"
#include "installer/app/main_wnd.h"
#include "installer/app/startup.h"
#include "installer/app/unattended.h"
#include "installer/app/win32/console_line.h"
#include "installer/app/win32/main_view.h"
#include "installer/app/win32/single_instance.h"
#include "installer/app/win32/win32_dispatcher.h"
#include "installer/app/win32/win32_picker_dialog.h"
#include "installer/app/win32/win32_save_dialog.h"
#include "installer/cloud/cabinet_registration.h"
#include "installer/cloud/hub_statistics.h"
#include "installer/cloud/support_upload.h"
#include "installer/context/shipped_file.h"
#include "installer/context/workspace.h"
#include "installer/services/system_install_operations.h"
#include "installer/tasks/queue_dispatcher.h"
#include "installer/tasks/window_sink.h"
#include "platform/platform.h"
#include "platform/win32/wide.h"

namespace {

// The exit status of a second installer started while one runs.
constexpr int kAlreadyRunningExitCode = 16;

void showFatal(const std::string& text) {
    MessageBoxW(nullptr, platform::win32::toWide(text).c_str(), L"Velmora Installer",
                MB_OK | MB_ICONERROR);
}

// The exit code the steps have accumulated so far, kept beyond the run's objects for an exception
// that escapes everything.
std::atomic<int32_t> accumulatedExitCode{0};

// Passes every step's statistics on and keeps the exit code it carries.
class ExitCodeMirror : public StatisticsSender {
public:
    explicit ExitCodeMirror(StatisticsSender& inner) : inner_(inner) {}
    void sendStat(const Statistics& record) override {
        accumulatedExitCode.store(static_cast<int32_t>(record.exitCode));
        inner_.sendStat(record);
    }

private:
    StatisticsSender& inner_;
};

// The view as the dispatcher renders the tasks' calls with, for as long as the view exists: the
// window (made before the view, so destroyed after it) waits for a task that may still be running,
// whose calls then run without a view, however run() is left.
class ViewBinding {
public:
    ViewBinding(Win32Dispatcher& dispatcher, MainView& view) : dispatcher_(dispatcher) {
        dispatcher_.setView(&view);
    }
    ~ViewBinding() { dispatcher_.setView(nullptr); }
    ViewBinding(const ViewBinding&) = delete;
    ViewBinding& operator=(const ViewBinding&) = delete;

private:
    Win32Dispatcher& dispatcher_;
};

// The end of a run whose log is closed. With a statistics report still held by the hub, waiting
// for it would keep the process up for the whole receive time-out after the close's bound: the
// process ends here instead, with nothing left to write.
int endRun(int exitCode, bool reportInFlight) {
    if (reportInFlight) {
        TerminateProcess(GetCurrentProcess(), static_cast<UINT>(exitCode));
    }
    return exitCode;
}

int run(const SingleInstance& instance) {
    platform::NativePlatform native;
    platform::Platform& platform = native.platform();
    const Settings settings = Settings::fromProcessEnvironment();
    const Workspace workspace = Workspace::compute(platform.system());

    StartupState state = runStartup(platform, workspace);
    TLogFile& log = *state.log;
    // A run that cannot go on says why in the log too: the message box may not reach anyone (no
    // desktop yet, or none at all), and the technician reads the log afterwards.
    const auto fatal = [&log](const std::string& text) {
        log.writeLine(text);
        showFatal(text);
    };
    for (const std::string& refused : settings.rejected) {
        log.writeLine(refused);
    }
    if (instance.foreignHolder()) {
        log.writeLine(
            "Имя, по которому находится уже запущенный установщик, занято другой программой: "
            "второй установщик этот не найдёт");
    }
    // Line errors the serial backend clears go to the log; no port is open after run() ends.
    platform.serialPorts().setLineErrorLog(
        [&log](const std::string& text) { log.writeLine(text); });
    if (state.payload.resourceMissing) {
        fatal("Программа повреждена: не удаётся прочитать пакет установки (ошибка " +
              std::to_string(state.payload.errorCode) + ").");
        return kUnexpectedFailureExitCode;
    }
    if (settings.startupOnly == 1) {
        log.writeClosingBanner();
        return 0;
    }

    HubStatistics statistics(platform, settings, log);
    ExitCodeMirror mirror(statistics);
    RunState run(mirror, state.resultCode);
    WindowSink sink(run, log);
    const OperationContext context(platform, settings, workspace, state.switches.devMode, log,
                                   sink);
    SystemInstallOperations operations;
    // A report the hub still holds when the close's bound has passed is not waited for: the
    // process ends at once when the run is over (see endRun).
    bool reportInFlight = false;
    // The statistics' close, the cabinet registration and the log upload of the window's pages.
    const auto connectCloud = [&](TMainWnd& window) {
        window.finishStatistics = [&] { reportInFlight = statistics.close().sending; };
        window.registerInCabinet = [&](Device& device, TaskSink& sink, const std::string& email) {
            return cabinetMessage(::registerInCabinet(CloudContext{platform.http(), settings, log},
                                                      device, sink, email));
        };
        window.sendLogToSupport = [&] {
            return sendLogWithLogClosed(platform, settings, log, workspace.logPath);
        };
    };

    if (state.switches.silent) {
        QueueDispatcher dispatcher;
        UnattendedDialogs dialogs(log);
        TMainWnd window(context, {dispatcher, run, dialogs, dialogs, operations}, state.switches,
                        state.agentWasRunning);
        connectCloud(window);
        const UnattendedOutcome outcome =
            runUnattended(window, dispatcher, run, state.switches.email);
        (void)statistics.close();  // a no-op once the window has closed
        writeConsoleLine(outcome.summary);
        return endRun(outcome.exitCode, reportInFlight);
    }

    Win32Dispatcher dispatcher;
    if (!dispatcher.ready()) {
        fatal("Не удаётся открыть окно программы (ошибка " + std::to_string(GetLastError()) + ").");
        return run.exitCode() | kUnexpectedFailureExitCode;
    }
    Win32PickerPresenter dialogs;
    Win32SaveDialog saveDialog;
    TMainWnd window(context, {dispatcher, run, dialogs, saveDialog, operations}, state.switches,
                    state.agentWasRunning);
    connectCloud(window);
    // The window's fonts and pictures: the program's own, from its payload in memory.
    const auto payload = openOwnPayload(platform);
    MainView view(window.form, [&payload](const std::string& member) -> std::optional<std::string> {
        if (!payload) {
            return std::nullopt;
        }
        auto bytes = payload->read(member);
        if (!bytes) {
            return std::nullopt;
        }
        return std::move(*bytes);
    });
    if (!view.create()) {
        fatal("Не удаётся открыть окно программы (ошибка " + std::to_string(GetLastError()) + ").");
        return run.exitCode() | kUnexpectedFailureExitCode;
    }
    dialogs.setOwner(view.hwnd());
    saveDialog.setOwner(view.hwnd());
    const ViewBinding binding(dispatcher, view);
    window.create();
    view.refresh();
    view.show();
    view.runMessageLoop();
    (void)statistics.close();  // a no-op once the window has closed
    return endRun(run.exitCode(), reportInFlight);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // Before anything can load a DLL: the installer runs elevated, often from a Downloads folder
    // where anything may lie beside it.
    platform::restrictDllSearch();
    // A second installer touches no port, service, folder or log.
    SingleInstance instance;
    if (!instance.first()) {
        bool silent = false;
        int count = 0;
        if (LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count)) {
            for (int i = 0; i < count; ++i) {
                silent = silent || std::wstring(args[i]) == L"-silent";
            }
            LocalFree(args);
        }
        if (silent) {
            writeConsoleLine(
                "Velmora Installer: уже запущен другой экземпляр программы (код выхода " +
                std::to_string(kAlreadyRunningExitCode) + ")");
        } else {
            SingleInstance::activateRunning();
            MessageBoxW(nullptr, L"Программа установки уже запущена.", L"Velmora Installer",
                        MB_OK | MB_ICONINFORMATION);
        }
        return kAlreadyRunningExitCode;
    }
    // Nothing may escape into the C runtime; what the steps folded in before a failure counts.
    return runGuarded([] { return accumulatedExitCode.load(); },
                      [&instance] { return run(instance); }, showFatal);
}
