#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/processes.h"
#include "tests/fakes/fake_clock.h"

namespace fakes {

// An in-memory process table. The test fills it, scripts what launches do, and reads back every
// call made. Safe to use from a worker thread while the test inspects it.
//
// Every launch must name its program by an absolute path (the application, or when that is empty
// the command line's first argument): any other fails the running test and is refused with
// ERROR_INVALID_PARAMETER, so no flow can start a program that Windows would look up by name.
//
// A launch runs for as long as its script says: a process that ends within the caller's wait
// reports its exit code; one that does not is reported still running and, when the script names
// an exe, stays in the table until terminated. Nothing really waits: with a clock, a launch
// advances it by the time the caller would have waited.
class FakeProcesses : public platform::Processes {
public:
    explicit FakeProcesses(FakeClock* clock = nullptr) : clock_(clock) {}

    // What one launch does.
    struct Script {
        uint32_t refuseCode = 0;  // non-zero: creation fails with this code
        uint32_t exitCode = 0;
        std::optional<uint32_t> runsMs = 0;  // how long it runs; none: until terminated
        std::string exeName;                 // while it runs, listed in the table under this name
        std::string imagePath;
        // What the program does when it starts (to files, the registry, ...); called with this
        // fake locked, so it must not call the fake itself.
        std::function<void()> whenRun;
    };

    struct Entry {
        uint32_t pid = 0;
        std::string exeName;
        std::string imagePath;  // empty: imagePath() is refused with access denied
    };

    struct Termination {
        uint32_t pid = 0;
        uint32_t exitCode = 0;
    };

    struct ShellCall {
        std::string file;
        std::string parameters;
        std::string verb;
        bool shown = false;
        // Handed to the desktop's shell (openAsDesktopUser: "open", shown, no parameters) rather
        // than opened by this process.
        bool asDesktopUser = false;
    };

    platform::Result<std::vector<platform::ProcessEntry>> snapshot() override;
    platform::Result<std::string> imagePath(uint32_t pid) override;
    platform::Status terminate(uint32_t pid, uint32_t exitCode) override;
    platform::Result<platform::ProcessOutcome> create(
        const platform::ProcessLaunch& launch) override;
    platform::Status shellOpen(const std::string& file, const std::string& parameters,
                               const std::string& verb, bool shown) override;
    platform::Status openAsDesktopUser(const std::string& address) override;

    // The table. addProcess returns the pid (a new one when pid is 0).
    uint32_t addProcess(const std::string& exeName, const std::string& imagePath = {},
                        uint32_t pid = 0);
    void removeProcess(uint32_t pid);
    bool running(uint32_t pid) const;
    std::vector<Entry> table() const;
    // The process leaves the table on its own after this many more snapshots have listed it
    // (0: the next snapshot no longer lists it).
    void endAfterSnapshots(uint32_t pid, int snapshots);

    // Scripts: the first rule whose text occurs in "application commandLine" applies; otherwise
    // the default (ends at once with exit code 0).
    void onLaunch(const std::string& containing, Script script);
    void setDefaultScript(Script script);

    // Failures.
    void failSnapshot(uint32_t code);  // 0 clears
    void refuseTerminate(uint32_t pid, uint32_t code);
    void refuseShellOpen(const std::string& fileContaining, uint32_t code);
    // Every openAsDesktopUser fails with code (err::kNotFound: no desktop shell); 0 clears.
    void refuseDesktopOpen(uint32_t code);
    // Called at every shellOpen, before its outcome, with this fake locked (it must not call the
    // fake): what the opened program sees at that moment.
    void whenShellOpens(std::function<void(const ShellCall&)> observer);

    // Calls made.
    std::vector<platform::ProcessLaunch> launches() const;
    std::vector<Termination> terminations() const;
    std::vector<ShellCall> shellCalls() const;
    int snapshotCount() const;

private:
    struct Rule {
        std::string containing;
        Script script;
    };
    struct Countdown {
        uint32_t pid;
        int snapshots;
    };
    struct Refusal {
        std::string key;
        uint32_t pid;
        uint32_t code;
    };

    uint32_t newPidLocked();
    const Script& scriptFor(const platform::ProcessLaunch& launch) const;

    FakeClock* clock_;
    mutable std::mutex mutex_;
    std::vector<Entry> table_;
    std::vector<Countdown> countdowns_;
    std::vector<Rule> rules_;
    Script defaultScript_;
    uint32_t snapshotFailure_ = 0;
    std::vector<Refusal> terminateRefusals_;
    std::vector<Refusal> shellRefusals_;
    std::function<void(const ShellCall&)> shellObserver_;
    uint32_t desktopRefusal_ = 0;
    std::vector<platform::ProcessLaunch> launches_;
    std::vector<Termination> terminations_;
    std::vector<ShellCall> shellCalls_;
    int snapshots_ = 0;
    uint32_t nextPid_ = 1000;
};

}  // namespace fakes
