#pragma once

#include <string>

#include "platform/text.h"

namespace platform {

// iconv conversions. The ANSI code page is a setting of the backend (CP1251 by default, as on the
// Russian systems the products target; VELMORA_ANSI_CODEPAGE overrides it).
class PosixText : public Text {
public:
    PosixText();
    Result<std::string> fromUtf8(std::string_view utf8, CodePage to) override;
    Result<std::string> toUtf8(std::string_view bytes, CodePage from) override;

private:
    std::string charset(CodePage page) const;
    std::string ansi_;
};

}  // namespace platform
