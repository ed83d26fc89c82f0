/*
 * Builds the shared test bed for the wizard's tasks. Every recorder below appends to one
 * thread-safe Events list, so statistics steps, page changes, timers, label and bar updates and
 * install-stage calls land in a single order from any thread. TasksTest connects a fake platform,
 * fake clock, virtual serial ports and printers, a log file, RunState, WindowSink and a
 * QueueDispatcher. It builds WizardTasks from them on first use. The test's own thread acts as the
 * window's thread: recorders flag any call that arrives elsewhere, and finish() pumps the
 * dispatcher until the run is idle and a device is back.
 */
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "emulator/loader_mode.h"
#include "emulator/virtual_printer.h"
#include "emulator/virtual_serial_ports.h"
#include "installer/device/bridge_settings.h"
#include "installer/logging/log_file.h"
#include "installer/services/port_relay_manager.h"
#include "installer/tasks/queue_dispatcher.h"
#include "installer/tasks/run_state.h"
#include "installer/tasks/window_sink.h"
#include "installer/tasks/wizard_tasks.h"
#include "platform/posix/posix_text.h"
#include "tests/fakes/fake_platform.h"
#include "tests/support/log_entries.h"
#include "tests/support/serial_port_map.h"
#include "tests/support/test_context.h"

namespace tasktest {

// One list of what happened, in order, from any thread.
class Events {
public:
    // Locks so that events from worker threads and the window's thread are appended one at a time,
    // in the order they arrive.
    void add(const std::string& event) {
        std::lock_guard lock(mutex_);
        events_.push_back(event);
    }
    // Returns a copy taken under the lock, so callers can scan it while other threads keep adding.
    std::vector<std::string> all() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // The entries that start with prefix, in order.
    std::vector<std::string> starting(const std::string& prefix) const {
        std::vector<std::string> picked;
        for (const auto& e : all()) {
            // rfind starting at position 0 can only match at the very start, so this is a prefix
            // test: "step " picks "step 1" and "step 3" but not "find timer on".
            if (e.rfind(prefix, 0) == 0) {
                picked.push_back(e);
            }
        }
        return picked;
    }
    bool has(const std::string& event) const {
        // Works on a snapshot, so an event added after the copy is not seen.
        const auto list = all();
        return std::find(list.begin(), list.end(), event) != list.end();
    }

private:
    // Mutable so that the const readers can lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

// The statistics messages: "step N" per message, and the records.
class RecordingStatistics : public StatisticsSender {
public:
    explicit RecordingStatistics(Events& events) : events_(events) {}
    void sendStat(const Statistics& record) override {
        // The event is added before the record is stored, so "step N" keeps its place among page
        // and timer events; a record with stepCode 2 becomes "step 2".
        events_.add("step " + std::to_string(record.stepCode));
        // This mutex guards only the records; the events list has its own lock.
        std::lock_guard lock(mutex_);
        sent.push_back(record);
    }
    std::vector<Statistics> records() const {
        std::lock_guard lock(mutex_);
        return sent;
    }

private:
    Events& events_;
    mutable std::mutex mutex_;
    std::vector<Statistics> sent;
};

// The window's pages as the handlers drive them; must be called on the window's thread.
class RecordingPages : public WizardPages {
public:
    RecordingPages(Events& events, const QueueDispatcher& window)
        : events_(events), window_(window) {}
    void showError(uint32_t resultCode) override { add("error " + std::to_string(resultCode)); }
    // Pages are recorded by their enum's integer value, so an event reads "page" followed by that
    // number.
    void selectPage(Page page) override { add("page " + std::to_string(static_cast<int>(page))); }
    void enableFindTimer(bool on) override {
        add(std::string("find timer ") + (on ? "on" : "off"));
    }
    void enableCheckTimer(bool on) override {
        add(std::string("check timer ") + (on ? "on" : "off"));
    }
    void validationDone() override { add("validation done"); }
    // Becomes true and stays true once any page call arrives off the window's thread; finish()
    // checks it.
    bool offThread = false;

private:
    void add(const std::string& event) {
        // The flag is set before recording, so a stray call is both flagged and still logged.
        offThread = offThread || !window_.onWindowThread();
        events_.add(event);
    }
    Events& events_;
    const QueueDispatcher& window_;
};

// The bridge and agent stages as scripted answers; every call is an event.
class FakeInstallOperations : public InstallOperations {
public:
    explicit FakeInstallOperations(Events& events) : events_(events) {}

    bool isJarVersionCurrent(const OperationContext&, const JarRequirement& jar) override {
        events_.add(std::string("current? ") + jar.jar);
        // Compares the jar names as text, so any requirement whose name differs from kBridgeJar's
        // is answered with agentCurrent.
        return std::string(jar.jar) == kBridgeJar.jar ? bridgeCurrent : agentCurrent;
    }
    BridgeInstallOutcome installBridge(const OperationContext&, const std::string& portNumberText,
                                       uint32_t speedIndex,
                                       const std::string& previousVirtualPort) override {
        // Port number "3", speed index 5 and previous port "COM21" are logged as "installBridge
        // COM3 5 COM21".
        events_.add("installBridge COM" + portNumberText + " " + std::to_string(speedIndex) + " " +
                    previousVirtualPort);
        // Only success is scripted; a scripted failure always comes back as Failed.
        return {bridgeInstalls ? BridgeInstallEnd::Ok : BridgeInstallEnd::Failed};
    }
    AgentUpdateOutcome updateAgent(const OperationContext&) override {
        events_.add("updateAgent");
        // A scripted failure comes back as NotUnpacked.
        return {agentInstalls ? AgentUpdateEnd::Ok : AgentUpdateEnd::NotUnpacked};
    }

    // Set by a test before the task runs. By default both stages report that they need installing,
    // and both installs succeed.
    bool bridgeCurrent = false;
    bool agentCurrent = false;
    bool bridgeInstalls = true;
    bool agentInstalls = true;

private:
    Events& events_;
};

// A label and a bar of the window; each call is an event, and must come on the window's thread.
class RecordingLabel : public StatusLabel {
public:
    RecordingLabel(Events& events, const QueueDispatcher& window)
        : events_(events), window_(window) {}
    void setText(const std::string& text) override {
        // Sticky flag, as in RecordingPages: one off-thread call is enough to set it.
        offThread = offThread || !window_.onWindowThread();
        events_.add("text " + text);
    }
    bool offThread = false;

private:
    Events& events_;
    const QueueDispatcher& window_;
};

class RecordingBar : public ProgressBar {
public:
    RecordingBar(Events& events, const QueueDispatcher& window)
        : events_(events), window_(window) {}
    void setMax(int max) override {
        offThread = offThread || !window_.onWindowThread();
        events_.add("max " + std::to_string(max));
    }
    void setValue(int value) override {
        offThread = offThread || !window_.onWindowThread();
        events_.add("value " + std::to_string(value));
    }
    bool offThread = false;

private:
    Events& events_;
    const QueueDispatcher& window_;
};

// The run with its tasks over fakes, virtual printers on virtual ports and a fake clock; the test's
// thread is the window's thread.
class TasksTest : public ::testing::Test {
protected:
    // Relative path inside the fake file system; logLines reads the entries back from there.
    static constexpr const char* kLogPath = "tasks.log";

    // Points the fake platform at the fixture's own ports, clock and text handling, so the virtual
    // printers, the log and the tasks share one clock.
    TasksTest() {
        test.useSerialPorts(ports);
        test.useClock(clock);
        test.useText(text);
    }

    // An ASSERT inside SetUp ends the test early if the log cannot be opened.
    void SetUp() override { ASSERT_TRUE(log.open(kLogPath)); }

    // Built fresh on each call from the same members, so every task sees one set of settings,
    // workspace, log and sink.
    OperationContext context() {
        return OperationContext(test.platform(), parts.settings, parts.workspace, parts.devMode,
                                log, windowSink);
    }

    WizardTasks& tasks() {
        // Created on first use, so a test can set up fakes and scripted answers before WizardTasks
        // is constructed.
        if (!tasks_) {
            tasks_ = std::make_unique<WizardTasks>(context(), dispatcher, run, pages, operations);
        }
        return *tasks_;
    }

    // Pumps the window's thread until no task runs and the printer record is back.
    void finish() {
        // Waits until the run is idle and tasks().device() returns a non-null device. If pumping
        // gives up first, the test fails with this message.
        ASSERT_TRUE(dispatcher.pumpUntil([&] { return run.idle() && tasks().device(); }))
            << "the task did not finish";
        // Only the pages' flag is checked here; labels and bars keep their own offThread flags for
        // tests to read.
        EXPECT_FALSE(pages.offThread) << "a handler ran off the window's thread";
    }

    emulator::VirtualPrinter& addPrinter(const std::string& portName,
                                         emulator::PrinterConfig config = {}) {
        // std::list keeps each printer at a fixed address as more are added, which matters because
        // ports.attach is given a raw pointer.
        auto& added = printers_.emplace_back(clock, text, std::move(config));
        ports.attach(portName, &added);
        return added;
    }

    // A printer whose firmware restarts into its loader, which boots flashedVersion after FINISH.
    emulator::VirtualLoader& addLoader(emulator::VirtualPrinter& printer,
                                       emulator::LoaderConfig config) {
        // Also kept in a std::list, so the returned reference stays valid while further loaders
        // are added.
        return loaders_.emplace_back(printer, std::move(config));
    }

    // An installed bridge: its service key, its settings file and a running service.
    void installBridge(const std::string& settings) {
        // Writes the ImagePath value under the relay service key, places the settings text at the
        // path bridgeSettingsPath derives, and registers a service named PortRelay.
        test.registry.setString(platform::RegRoot::LocalMachine, kPortRelayServiceKey, "ImagePath",
                                "C:\\PortRelay\\PortRelay.exe");
        test.files.addFile(bridgeSettingsPath(test.platform()), settings);
        test.services.addService("PortRelay");
    }

    void listPorts(const std::vector<std::pair<std::string, std::string>>& entries) {
        testsupport::listSerialPorts(test.registry, entries);
    }

    std::vector<std::string> logLines() const {
        return testsupport::logEntries(test.files, kLogPath);
    }
    bool logHas(const std::string& line) const {
        const auto lines = logLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // Declaration order is construction order. The clock and text come before the ports and log
    // that take them. statistics, run, windowSink and dispatcher come before the objects built
    // from them.
    fakes::FakeClock clock;
    platform::PosixText text;
    emulator::VirtualSerialPorts ports{clock};
    fakes::FakePlatform test;
    TLogFile log{test.files, clock, text};
    testsupport::ContextParts parts;
    Events events;
    RecordingStatistics statistics{events};
    // run sends its statistics through this recorder, so its step records also appear in events.
    RunState run{statistics};
    WindowSink windowSink{run, log};
    QueueDispatcher dispatcher;
    RecordingPages pages{events, dispatcher};
    FakeInstallOperations operations{events};

private:
    // Lists rather than vectors, so attached printers and returned references never move.
    std::list<emulator::VirtualPrinter> printers_;
    std::list<emulator::VirtualLoader> loaders_;

protected:
    // Last: destroyed first, while everything its tasks reach is still here.
    std::unique_ptr<WizardTasks> tasks_;
};

}  // namespace tasktest
