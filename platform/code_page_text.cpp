/*
 * Converts text between UTF-8 and the OEM 866 or ANSI code pages by way of UTF-16, using the two
 * CodePageCalls conversions: bytes to UTF-16 from the source page, then UTF-16 to the target page.
 * UTF-8 on either side, or empty input, returns the input unchanged with no call made.
 */
#include "platform/code_page_text.h"

namespace platform {

namespace {

// Ansi asks the system on every call, so an ANSI page set to UTF-8 yields 65001 here; Utf8 falls
// through to the same number.
uint32_t codePageNumber(CodePageCalls& calls, CodePage page) {
    switch (page) {
        case CodePage::Oem866:
            return kCodePageOem866;
        case CodePage::Ansi:
            return calls.ansiCodePage();
        case CodePage::Utf8:
            break;
    }
    return kCodePageUtf8;
}

// WideCharToMultiByte fails with ERROR_INVALID_PARAMETER when given a default character for UTF-8
// or UTF-7; with UTF-8 as the ANSI code page every conversion to "ANSI" would fail that way.
bool refusesDefaultChar(uint32_t codePage) {
    return codePage == kCodePageUtf8 || codePage == kCodePageUtf7;
}

// "?" is tried first, and a page that answers kInvalidParameter gets a second try with null. An
// ANSI page of 65001 skips the first try through refusesDefaultChar.
Result<std::string> fromUtf16(CodePageCalls& calls, uint32_t codePage, std::u16string_view text) {
    if (refusesDefaultChar(codePage)) {
        return calls.fromUtf16(codePage, text, nullptr);
    }
    Result<std::string> bytes = calls.fromUtf16(codePage, text, "?");
    if (!bytes && bytes.code() == err::kInvalidParameter) {
        return calls.fromUtf16(codePage, text, nullptr);
    }
    return bytes;
}

}  // namespace

Result<std::string> encodeFromUtf8(CodePageCalls& calls, std::string_view utf8, CodePage to) {
    if (to == CodePage::Utf8 || utf8.empty()) {
        return std::string(utf8);
    }
    Result<std::u16string> wide = calls.toUtf16(kCodePageUtf8, utf8);
    if (!wide) {
        return wide.status();
    }
    return fromUtf16(calls, codePageNumber(calls, to), *wide);
}

Result<std::string> decodeToUtf8(CodePageCalls& calls, std::string_view bytes, CodePage from) {
    if (from == CodePage::Utf8 || bytes.empty()) {
        return std::string(bytes);
    }
    Result<std::u16string> wide = calls.toUtf16(codePageNumber(calls, from), bytes);
    if (!wide) {
        return wide.status();
    }
    // Null is passed because UTF-8 refuses a caller's default character (see refusesDefaultChar).
    return calls.fromUtf16(kCodePageUtf8, *wide, nullptr);
}

}  // namespace platform
