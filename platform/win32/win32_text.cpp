#include "platform/win32/win32_text.h"

#include <windows.h>

#include "platform/win32/wide.h"

namespace platform {

namespace {

UINT codePageNumber(CodePage page) {
    switch (page) {
        case CodePage::Oem866:
            return 866;
        case CodePage::Ansi:
            return CP_ACP;
        case CodePage::Utf8:
            break;
    }
    return CP_UTF8;
}

}  // namespace

std::string Win32Text::fromUtf8(std::string_view utf8, CodePage to) {
    if (to == CodePage::Utf8 || utf8.empty()) {
        return std::string(utf8);
    }
    const std::wstring wide = win32::toWide(utf8);
    const UINT cp = codePageNumber(to);
    const int size = WideCharToMultiByte(cp, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                         0, "?", nullptr);
    std::string out(static_cast<size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) {
        WideCharToMultiByte(cp, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size,
                            "?", nullptr);
    }
    return out;
}

std::string Win32Text::toUtf8(std::string_view bytes, CodePage from) {
    if (from == CodePage::Utf8 || bytes.empty()) {
        return std::string(bytes);
    }
    const UINT cp = codePageNumber(from);
    const int size =
        MultiByteToWideChar(cp, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0) {
        MultiByteToWideChar(cp, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), size);
    }
    return win32::fromWide(wide);
}

}  // namespace platform
