#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/zip/zip_error.h"

namespace platform::zip {

// An entry name stored without the UTF-8 flag is in code page 437 (the format's default); this
// gives its UTF-8 form. ASCII bytes stay as they are.
std::string cp437ToUtf8(std::string_view bytes);

// The parts of an entry name as a relative path below a target folder. Both '/' and '\\'
// separate parts; empty and "." parts are dropped. Fails with err::kAccessDenied when the name
// could reach outside the target: an absolute or UNC path, a colon anywhere (a drive letter such
// as "C:x", or an alternate data stream), or a part made only of dots and blanks other than "."
// (".." and the forms Windows trims to it); also, with err::kAccessDenied, when a part is named
// after a Windows device ("CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "COM1".."COM9",
// "LPT1".."LPT9", in any letter case, with or without an extension), which Windows would open
// instead of a file. Fails with err::kInvalidData for a NUL byte in the name. A name such as "" or
// "./" gives no parts: it names the target folder itself.
ZipResult<std::vector<std::string>> relativeEntryPath(std::string_view name);

// True for names that denote a folder: they end with a separator.
bool isFolderName(std::string_view name);

}  // namespace platform::zip
