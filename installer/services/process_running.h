#pragma once

#include <string>

#include "platform/processes.h"

// Whether a process with this executable name runs, letter case ignored. Exact: the names are
// equal (".exe" is added to a name without it); otherwise a process's name need only contain the
// given one. False when no process matches or the process list cannot be read.
bool processRunning(platform::Processes& processes, const std::string& name, bool exact);
