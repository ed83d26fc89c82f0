#pragma once

#include <string>

#include "installer/context/operation_context.h"

// The agent package's name in the payload.
inline constexpr const char* kAgentPackage = "Setup/Skylet.zip";
// The agent's program in its package, and the process name it runs under.
inline constexpr const char* kAgentProgram = "Skylet.exe";

// Unpacks the agent package kAgentPackage of the work folder into the bridge service's folder,
// keeping its inner folders and overwriting files there. The package is first checked against
// the program's own copy (see readShippedFile). When the service folder is the bridge's install
// folder, it is given the administrators-only access of Files::protectFolder before anything is
// written. False, with nothing unpacked, without a service folder (see serviceFolder), when the
// package is missing, not the program's own, damaged or holds a path that leaves the folder, or
// when the folder's access cannot be set; false too when a file cannot be written, after the
// files before it were. Logs why it failed.
bool extractAgent(const OperationContext& context);

// The agent stage of the install pipeline, on the install task's worker thread: status
// "Обновление Агента" at 80, then on success progress 90, step 53 and status
// "Устройство успешно обновлено!"; on failure step 54 and result 9, with no further status.
bool updateAgent(const OperationContext& context);
