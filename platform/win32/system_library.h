#pragma once

#include <windows.h>

namespace platform::win32 {

// Makes every later load of a DLL by name (the delay-loaded imports among them) look in the
// system folder only, never in the program's folder, where anything may lie beside a downloaded
// installer, nor in the current one. The program calls it first thing. Where Windows lacks
// SetDefaultDllDirectories (Vista, 7 without update KB2533623) the current folder is taken out of
// the search and the delay-loaded libraries are loaded at once from the system folder, so that
// later loads by name find them loaded.
void restrictDllSearchToSystemFolder();

// Loads a DLL of Windows from the system folder only. Null on failure, with GetLastError set.
HMODULE loadSystemLibrary(const wchar_t* name);

}  // namespace platform::win32
