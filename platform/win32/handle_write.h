#pragma once

#include <windows.h>

#include <string_view>

#include "platform/result.h"

namespace platform::win32 {

// Writes all bytes to the file at its current position, in chunks WriteFile takes.
Status writeAll(HANDLE file, std::string_view bytes);

}  // namespace platform::win32
