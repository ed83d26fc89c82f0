#pragma once

#include "platform/text.h"

namespace platform {

// MultiByteToWideChar/WideCharToMultiByte with code page 866 and the system's ANSI code page,
// which may be UTF-8 (65001) on Windows 10 1903 and later.
class Win32Text : public Text {
public:
    Result<std::string> fromUtf8(std::string_view utf8, CodePage to) override;
    Result<std::string> toUtf8(std::string_view bytes, CodePage from) override;
};

}  // namespace platform
