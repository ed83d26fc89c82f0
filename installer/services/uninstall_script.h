#pragma once

#include <string>

// The bridge's uninstall script made to run unattended: every line that is exactly "pause"
// between blanks (spaces, tabs) becomes `timeoutCommand` (the system's timeout.exe by its full
// path, quoted, and "5": run from the install folder, a bare "timeout" would be looked up there
// first), keeping its line end (LF or CRLF); every other line, "echo pause" among them, stays as
// it is.
std::string uninstallScriptWithoutPauses(const std::string& script,
                                         const std::string& timeoutCommand);
