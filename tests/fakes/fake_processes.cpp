/*
 * Implements the process fake declared in the header: one mutex guards the process table, the
 * launch rules, the refusal lists and the call records, and the public methods lock it for their
 * whole body, while newPidLocked and scriptFor expect it already held. create() records the
 * launch, checks the program path, picks a script by substring, may run the script's hook, takes a
 * pid and either reports an exit or leaves an entry in the table, then advances the clock by the
 * time waited. snapshot() is where countdowns set with endAfterSnapshots retire entries;
 * terminate() and removeProcess() are the other ways an entry leaves.
 */
#include "tests/fakes/fake_processes.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/system.h"

namespace fakes {

using platform::failure;
using platform::ok;
using platform::ProcessEntry;
using platform::ProcessLaunch;
using platform::ProcessOutcome;
using platform::Result;
using platform::Status;

namespace {

// OpenProcess answers ERROR_INVALID_PARAMETER for a pid that does not exist.
constexpr uint32_t kNoSuchProcess = platform::err::kInvalidParameter;

// What CreateProcessW would look up: the application, or the command line's first argument.
std::string programOf(const ProcessLaunch& launch) {
    // A non-empty application wins even when the command line names another program; an empty
    // command line yields an empty name.
    if (!launch.application.empty()) {
        return launch.application;
    }
    const auto args = platform::splitCommandLine(launch.commandLine);
    return args.empty() ? std::string() : args.front();
}

}  // namespace

// Pids start at 1000 and step by 4, skipping any value already in the table: with 1004 added by a
// test and nextPid_ at 1004, it returns 1008 and leaves nextPid_ at 1012. Caller holds the mutex.
uint32_t FakeProcesses::newPidLocked() {
    while (std::any_of(table_.begin(), table_.end(),
                       [this](const Entry& e) { return e.pid == nextPid_; })) {
        nextPid_ += 4;
    }
    const uint32_t pid = nextPid_;
    nextPid_ += 4;
    return pid;
}

// Rules are tried in the order onLaunch added them and the first substring hit wins, so a broad
// rule added earlier shadows a narrower one added later. The text joins application and command
// line with a space, so a rule can match across the two. Caller holds the mutex.
const FakeProcesses::Script& FakeProcesses::scriptFor(const ProcessLaunch& launch) const {
    const std::string text = launch.application + " " + launch.commandLine;
    for (const Rule& rule : rules_) {
        if (text.find(rule.containing) != std::string::npos) {
            return rule.script;
        }
    }
    return defaultScript_;
}

Result<std::vector<ProcessEntry>> FakeProcesses::snapshot() {
    std::lock_guard lock(mutex_);
    // Counted even when the snapshot then fails.
    ++snapshots_;
    if (snapshotFailure_ != 0) {
        return failure(snapshotFailure_);
    }
    // Countdowns run before the listing: an entry at 0 is dropped now and not listed, otherwise
    // its count drops by one and the process is listed once more. E.g. endAfterSnapshots(pid, 1)
    // lists it in the next snapshot and drops it from the one after. A pid already gone from the
    // table just loses its countdown.
    for (auto it = countdowns_.begin(); it != countdowns_.end();) {
        if (it->snapshots <= 0) {
            const uint32_t pid = it->pid;
            table_.erase(std::remove_if(table_.begin(), table_.end(),
                                        [pid](const Entry& e) { return e.pid == pid; }),
                         table_.end());
            it = countdowns_.erase(it);
        } else {
            --it->snapshots;
            ++it;
        }
    }
    std::vector<ProcessEntry> entries;
    for (const Entry& e : table_) {
        entries.push_back({e.pid, e.exeName});
    }
    return entries;
}

Result<std::string> FakeProcesses::imagePath(uint32_t pid) {
    std::lock_guard lock(mutex_);
    for (const Entry& e : table_) {
        if (e.pid == pid) {
            // A listed process with no image path stands for one the caller may not inspect.
            if (e.imagePath.empty()) {
                return failure(platform::err::kAccessDenied);
            }
            return e.imagePath;
        }
    }
    return failure(kNoSuchProcess);
}

Status FakeProcesses::terminate(uint32_t pid, uint32_t exitCode) {
    std::lock_guard lock(mutex_);
    // Recorded before the refusal and existence checks, so refused and unknown pids appear in
    // terminations() too.
    terminations_.push_back({pid, exitCode});
    // A refusal wins even when the pid is not in the table.
    for (const Refusal& r : terminateRefusals_) {
        if (r.pid == pid) {
            return failure(r.code);
        }
    }
    auto it =
        std::find_if(table_.begin(), table_.end(), [pid](const Entry& e) { return e.pid == pid; });
    if (it == table_.end()) {
        return failure(kNoSuchProcess);
    }
    table_.erase(it);
    return ok();
}

Result<ProcessOutcome> FakeProcesses::create(const ProcessLaunch& launch) {
    std::lock_guard lock(mutex_);
    // Recorded before any check, so refused launches appear in launches() too.
    launches_.push_back(launch);
    if (const std::string program = programOf(launch); !platform::isAbsoluteWindowsPath(program)) {
        // ADD_FAILURE marks the running test failed without stopping it, so the caller still gets
        // this answer.
        ADD_FAILURE() << "a program started by a name that is not an absolute path: \"" << program
                      << "\" (application \"" << launch.application << "\", command line \""
                      << launch.commandLine << "\")";
        return failure(platform::err::kInvalidParameter);
    }
    const Script script = scriptFor(launch);
    // A refused launch gets no pid, leaves the clock alone and does not run whenRun.
    if (script.refuseCode != 0) {
        return failure(script.refuseCode);
    }
    // Runs under the mutex and before the pid is taken.
    if (script.whenRun) {
        script.whenRun();
    }
    ProcessOutcome outcome;
    // A pid is taken even for a process that ends within the wait.
    outcome.pid = newPidLocked();
    // E.g. runsMs 500 with waitMs 200 does not end in time, so the caller sees it running and the
    // clock moves 200; runsMs 500 with no waitMs ends with the script's exit code and the clock
    // moves 500; an empty runsMs never ends.
    const bool endsInTime =
        script.runsMs.has_value() && (!launch.waitMs || *script.runsMs <= *launch.waitMs);
    uint64_t waitedMs = 0;
    if (endsInTime) {
        outcome.exited = true;
        outcome.exitCode = script.exitCode;
        waitedMs = *script.runsMs;
    } else {
        // Without a bound Windows would wait for ever; the fake reports the process as still
        // running so that a test can see the unbounded wait.
        waitedMs = launch.waitMs.value_or(0);
        // A script without an exe name leaves nothing in the table, so snapshot() and terminate()
        // cannot find the process.
        if (!script.exeName.empty()) {
            table_.push_back({outcome.pid, script.exeName, script.imagePath});
        }
    }
    // A process left running under an unbounded wait gives waitedMs 0, so the clock stays put.
    if (clock_ != nullptr && waitedMs > 0) {
        clock_->advanceMs(waitedMs);
    }
    return outcome;
}

Status FakeProcesses::shellOpen(const std::string& file, const std::string& parameters,
                                const std::string& verb, bool shown) {
    std::lock_guard lock(mutex_);
    // Recorded and shown to the observer before the refusal check, so refused opens are seen by
    // both.
    shellCalls_.push_back({file, parameters, verb, shown, false});
    if (shellObserver_) {
        shellObserver_(shellCalls_.back());
    }
    // Refusals match on the file alone, by substring, the first added first; parameters and verb
    // play no part.
    for (const Refusal& r : shellRefusals_) {
        if (file.find(r.key) != std::string::npos) {
            return failure(r.code);
        }
    }
    return ok();
}

Status FakeProcesses::openAsDesktopUser(const std::string& address) {
    std::lock_guard lock(mutex_);
    // Recorded like shellOpen but with asDesktopUser set; shellOpen's refusals do not apply, only
    // the code from refuseDesktopOpen.
    shellCalls_.push_back({address, "", "open", true, true});
    if (shellObserver_) {
        shellObserver_(shellCalls_.back());
    }
    return desktopRefusal_ != 0 ? failure(desktopRefusal_) : ok();
}

void FakeProcesses::refuseDesktopOpen(uint32_t code) {
    std::lock_guard lock(mutex_);
    desktopRefusal_ = code;
}

void FakeProcesses::whenShellOpens(std::function<void(const ShellCall&)> observer) {
    std::lock_guard lock(mutex_);
    shellObserver_ = std::move(observer);
}

uint32_t FakeProcesses::addProcess(const std::string& exeName, const std::string& imagePath,
                                   uint32_t pid) {
    std::lock_guard lock(mutex_);
    // An explicit pid is stored as given, even when the table already holds it.
    if (pid == 0) {
        pid = newPidLocked();
    }
    table_.push_back({pid, exeName, imagePath});
    return pid;
}

void FakeProcesses::removeProcess(uint32_t pid) {
    std::lock_guard lock(mutex_);
    table_.erase(std::remove_if(table_.begin(), table_.end(),
                                [pid](const Entry& e) { return e.pid == pid; }),
                 table_.end());
}

bool FakeProcesses::running(uint32_t pid) const {
    std::lock_guard lock(mutex_);
    return std::any_of(table_.begin(), table_.end(),
                       [pid](const Entry& e) { return e.pid == pid; });
}

std::vector<FakeProcesses::Entry> FakeProcesses::table() const {
    std::lock_guard lock(mutex_);
    return table_;
}

// Several countdowns for one pid each run; the first to reach 0 drops the entry.
void FakeProcesses::endAfterSnapshots(uint32_t pid, int snapshots) {
    std::lock_guard lock(mutex_);
    countdowns_.push_back({pid, snapshots});
}

void FakeProcesses::onLaunch(const std::string& containing, Script script) {
    std::lock_guard lock(mutex_);
    rules_.push_back({containing, std::move(script)});
}

void FakeProcesses::setDefaultScript(Script script) {
    std::lock_guard lock(mutex_);
    defaultScript_ = std::move(script);
}

void FakeProcesses::failSnapshot(uint32_t code) {
    std::lock_guard lock(mutex_);
    snapshotFailure_ = code;
}

void FakeProcesses::refuseTerminate(uint32_t pid, uint32_t code) {
    std::lock_guard lock(mutex_);
    // terminate() matches these by pid alone.
    terminateRefusals_.push_back({{}, pid, code});
}

void FakeProcesses::refuseShellOpen(const std::string& fileContaining, uint32_t code) {
    std::lock_guard lock(mutex_);
    // shellOpen() matches these by file substring alone.
    shellRefusals_.push_back({fileContaining, 0, code});
}

std::vector<ProcessLaunch> FakeProcesses::launches() const {
    std::lock_guard lock(mutex_);
    return launches_;
}

std::vector<FakeProcesses::Termination> FakeProcesses::terminations() const {
    std::lock_guard lock(mutex_);
    return terminations_;
}

std::vector<FakeProcesses::ShellCall> FakeProcesses::shellCalls() const {
    std::lock_guard lock(mutex_);
    return shellCalls_;
}

int FakeProcesses::snapshotCount() const {
    std::lock_guard lock(mutex_);
    return snapshots_;
}

}  // namespace fakes
