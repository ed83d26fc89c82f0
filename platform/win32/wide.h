#pragma once

#include <string>
#include <string_view>

namespace platform::win32 {

// UTF-8 <-> UTF-16 for the Win32 calls. Invalid sequences become U+FFFD; an empty input gives an
// empty output.
std::wstring toWide(std::string_view utf8);
std::string fromWide(std::wstring_view wide);

}  // namespace platform::win32
