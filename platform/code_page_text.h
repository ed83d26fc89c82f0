#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "platform/text.h"

namespace platform {

inline constexpr uint32_t kCodePageUtf7 = 65000;
inline constexpr uint32_t kCodePageUtf8 = 65001;
inline constexpr uint32_t kCodePageOem866 = 866;

// The Windows calls behind the text conversions, apart from the rules around them, so that the
// rules can be tested against a stand-in that behaves like Windows.
class CodePageCalls {
public:
    virtual ~CodePageCalls() = default;
    // GetACP: the system's ANSI code page; 65001 where Windows is set to use UTF-8 for it.
    virtual uint32_t ansiCodePage() = 0;
    // MultiByteToWideChar(codePage, 0, bytes): the UTF-16 text, or the call's error.
    virtual Result<std::u16string> toUtf16(uint32_t codePage, std::string_view bytes) = 0;
    // WideCharToMultiByte(codePage, 0, text, defaultChar): the bytes, or the call's error. A null
    // defaultChar leaves characters with no mapping to the code page's own default character.
    virtual Result<std::string> fromUtf16(uint32_t codePage, std::u16string_view text,
                                          const char* defaultChar) = 0;
};

// The conversions of Text (see there) over these calls. Characters with no mapping become '?';
// code pages that refuse a default character of the caller's (UTF-8 and UTF-7, which Windows
// answers with ERROR_INVALID_PARAMETER, and any other that answers so) use their own. A failed
// call fails the conversion with its error code.
Result<std::string> encodeFromUtf8(CodePageCalls& calls, std::string_view utf8, CodePage to);
Result<std::string> decodeToUtf8(CodePageCalls& calls, std::string_view bytes, CodePage from);

}  // namespace platform
