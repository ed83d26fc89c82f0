#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"

namespace platform {

enum class CodePage {
    Utf8,
    Oem866,  // the printer's code page
    Ansi,    // the system's ANSI code page (1251 on the systems the products target; UTF-8 where
             // Windows is set to use it)
};

// Conversions between UTF-8 and the byte encodings the system's formats use. Characters with no
// mapping become '?' (or the code page's own default character where it takes no other). A
// conversion that fails gives the error code, never an empty or partial text; an empty input
// gives an empty text.
class Text {
public:
    virtual ~Text() = default;
    virtual Result<std::string> fromUtf8(std::string_view utf8, CodePage to) = 0;
    virtual Result<std::string> toUtf8(std::string_view bytes, CodePage from) = 0;
};

}  // namespace platform
