#pragma once

#include <string>

// The bridge's uninstall script made to run unattended: every line that is exactly "pause"
// between blanks (spaces, tabs) becomes "timeout 5", keeping its line end (LF or CRLF); every
// other line, "echo pause" among them, stays as it is.
std::string uninstallScriptWithoutPauses(const std::string& script);
