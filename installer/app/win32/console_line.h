#pragma once

#include <string>

// Writes one line for whoever started the installer from a console (the parent's console, or a
// redirected standard output); nothing when there is neither.
void writeConsoleLine(const std::string& utf8);
