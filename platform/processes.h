#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace platform {

struct ProcessEntry {
    uint32_t pid = 0;
    std::string exeName;  // file name only, as the snapshot reports it
};

// One argument written so that CommandLineToArgvW (and the C runtime's split, which follows the
// same rules) reads it back unchanged: as it is when it holds no blank, tab, line feed, vertical
// tab or quote and is not empty, otherwise in quotes, with each quote and the backslashes before a
// quote or before the closing quote doubled as those rules ask. Meant for the arguments after the
// program; a program path (which holds no quote) quoted with it reads back unchanged as well,
// unless it ends with a backslash.
std::string quoteArgument(std::string_view argument);

// Whether path names a file from the root of a drive ("C:\..." or "C:/..."). Programs are
// started by such paths only: a bare or relative name is looked up in places a user can write,
// the starting program's own folder first.
bool isAbsoluteWindowsPath(std::string_view path);

struct ProcessLaunch {
    // The program's absolute path (isAbsoluteWindowsPath); may be empty: then the command line's
    // first argument is the program's absolute path.
    std::string application;
    std::string commandLine;       // build it from paths with quoteArgument
    std::string workingDirectory;  // empty: the caller's
    // No console window, and the program's first window is asked to stay hidden.
    bool hidden = true;
    // How long to wait for the end; none waits without bound, 0 does not wait.
    std::optional<uint32_t> waitMs;
    // The program's environment: "NAME=value" entries, sorted by name without regard to case;
    // none: the caller's own. The installer's programs get the system's (see startChild).
    std::optional<std::vector<std::string>> environment;
};

struct ProcessOutcome {
    uint32_t pid = 0;
    bool exited = false;  // false: still running when the wait ended (it is left running)
    uint32_t exitCode = 0;
};

class Processes {
public:
    virtual ~Processes() = default;
    virtual Result<std::vector<ProcessEntry>> snapshot() = 0;
    virtual Result<std::string> imagePath(uint32_t pid) = 0;
    virtual Status terminate(uint32_t pid, uint32_t exitCode) = 0;
    virtual Result<ProcessOutcome> create(const ProcessLaunch& launch) = 0;
    // ShellExecute with the verb ("open", ...); shown or hidden window.
    virtual Status shellOpen(const std::string& file, const std::string& parameters,
                             const std::string& verb, bool shown) = 0;
};

}  // namespace platform
