#pragma once

#include <string>
#include <string_view>

namespace platform {

enum class CodePage {
    Utf8,
    Oem866,  // the printer's code page
    Ansi,    // the system's ANSI code page (1251 on the systems the products target)
};

// Conversions between UTF-8 and the byte encodings the system's formats use. Characters with no
// mapping become '?'.
class Text {
public:
    virtual ~Text() = default;
    virtual std::string fromUtf8(std::string_view utf8, CodePage to) = 0;
    virtual std::string toUtf8(std::string_view bytes, CodePage from) = 0;
};

}  // namespace platform
