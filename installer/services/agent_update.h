#pragma once

#include <string>

#include "installer/context/operation_context.h"

// Unpacks the agent package, workFolder\Setup\Skylet.zip, into the bridge service's folder,
// keeping its inner folders and overwriting files there. False, with nothing unpacked, without a
// service folder (see serviceFolder) or when the package is missing, damaged or holds a path that
// leaves the folder; false too when a file cannot be written, after the files before it were.
// Logs why it failed.
bool extractAgent(const OperationContext& context, const std::string& workFolder);

// The agent stage of the install pipeline, on the install task's worker thread: status
// "Обновление Агента" at 80, then on success progress 90, step 53 and status
// "Устройство успешно обновлено!"; on failure step 54 and result 9, with no further status.
bool updateAgent(const OperationContext& context);
