#pragma once

#include "platform/text.h"

namespace platform {

// MultiByteToWideChar/WideCharToMultiByte with code page 866 and the system's ANSI code page.
class Win32Text : public Text {
public:
    std::string fromUtf8(std::string_view utf8, CodePage to) override;
    std::string toUtf8(std::string_view bytes, CodePage from) override;
};

}  // namespace platform
