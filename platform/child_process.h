#pragma once

#include <string>

#include "platform/platform.h"
#include "platform/processes.h"
#include "platform/result.h"

namespace platform {

// The one way the installer starts a program. The installer runs with administrator rights in an
// environment that came from the user, so a program it starts inherits nothing of it:
//   - the program is named by an absolute path (isAbsoluteWindowsPath: the application, or the
//     command line's first argument when there is no application); any other launch is refused
//     with err::kInvalidParameter and nothing is started, since Windows would look a name up in
//     folders the user can write, the installer's own first;
//   - its environment is the system's (systemEnvironment), whatever launch.environment held.
// Otherwise as Processes::create.
[[nodiscard]] Result<ProcessOutcome> startChild(const Platform& platform, ProcessLaunch launch);

// Opens a program as a user opens it, through startChild: program (an absolute path) without
// arguments, its window shown or hidden, its own folder as its working folder (not the
// installer's current one, often the user's downloads, where it might look for libraries), not
// waited for. How the installer starts the agent and the driver installers, which the shell
// would start with the installer's own environment.
[[nodiscard]] Status openProgram(const Platform& platform, const std::string& program, bool shown);

}  // namespace platform
