#pragma once

#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/system.h"

namespace platform {

// Where Windows keeps the machine's environment variables; only administrators can change it.
inline constexpr const char* kMachineEnvironmentKey =
    "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

// The environment of every program the installer starts (see startChild): the machine's own, as
// Windows gives it to a service, and nothing of the user's. The installer's own environment came
// from the user who started it (every variable of HKEY_CURRENT_USER\Environment, whatever the
// program that started it added), so none of it is handed on. Built from:
//
//   1. SystemRoot and windir (the Windows folder), SystemDrive (its drive), and ProgramFiles,
//      CommonProgramFiles, ProgramData and ALLUSERSPROFILE from where Windows keeps them
//      (HKEY_LOCAL_MACHINE "SOFTWARE\Microsoft\Windows\CurrentVersion" ProgramFilesDir and
//      CommonFilesDir, "SOFTWARE\Microsoft\Windows NT\CurrentVersion\ProfileList" ProgramData);
//   2. every REG_SZ value of kMachineEnvironmentKey, then every REG_EXPAND_SZ value with the
//      %NAME% of the variables so far expanded (a name not defined stays as written), as Windows
//      reads that key;
//   3. then, whatever the key says: SystemRoot, windir and SystemDrive again; ComSpec, the
//      system folder's cmd.exe; TEMP and TMP, the Windows folder's "Temp", where a user cannot
//      change what an administrator's program put; and Path: the system folder, the Windows
//      folder and the system folder's "Wbem" first, so that a program a script names bare (xcopy,
//      timeout, net) is the system's, then every entry of the machine's Path that is an absolute
//      path and not yet listed (relative and empty entries would be looked up in the working
//      folder).
//
// A value that cannot be read, and a folder the system cannot name (then no variable names it),
// are left out; the rest is built all the same. Entries "NAME=value", one per name (names compare
// without regard to case), sorted by name as CreateProcess asks: case-insensitively, in code
// order.
std::vector<std::string> systemEnvironment(Registry& registry, System& system);

}  // namespace platform
