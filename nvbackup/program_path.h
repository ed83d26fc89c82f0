#pragma once

#include <string>

namespace nvbackup {

// The full path of the running program's executable as the system knows it, whatever the
// command line called it; empty when the system cannot tell.
std::string ProgramPath();

}  // namespace nvbackup
