#pragma once

#include <string>

#include "installer/context/operation_context.h"
#include "installer/context/outcome.h"

// The agent package's name in the payload.
inline constexpr const char* kAgentPackage = "Setup/Skylet.zip";
// The agent's program in its package, and the process name it runs under.
inline constexpr const char* kAgentProgram = "Skylet.exe";

// How an update of the agent ended; code is the Windows or archive error behind it, where one is.
enum class AgentUpdateEnd {
    Ok,
    NoServiceFolder,     // no bridge service, or none with a usable folder (see serviceFolder)
    PackageRefused,      // the package is missing, not the program's own, or no readable archive
    FolderNotProtected,  // the bridge's folder could not be given administrators-only access
    NotUnpacked,         // a file could not be written (after the files before it were)
};
using AgentUpdateOutcome = Outcome<AgentUpdateEnd>;

// Unpacks the agent package kAgentPackage of the work folder into the bridge service's folder,
// keeping its inner folders and overwriting files there. The package is first checked against
// the program's own copy (see readShippedFile). When the service folder is the bridge's install
// folder, it is given the administrators-only access of Files::protectFolder before anything is
// written. Nothing is unpacked without a service folder, when the package is missing, not the
// program's own, damaged or holds a path that leaves the folder, or when the folder's access
// cannot be set; a file that cannot be written ends it after the files before it were. Logs why
// it failed.
AgentUpdateOutcome extractAgent(const OperationContext& context);

// The agent stage of the install pipeline, on the install task's worker thread: status
// "Обновление Агента" at 80, then extractAgent.
AgentUpdateOutcome updateAgent(const OperationContext& context);
