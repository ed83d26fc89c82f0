/*
 * Converts UTF-8 to UTF-16 and back in two passes: one call measures the output, a second fills a
 * string of exactly that size.
 */
#include "platform/win32/wide.h"

#include <windows.h>

#include <climits>

namespace platform::win32 {

std::wstring toWide(std::string_view utf8) {
    // Lengths above INT_MAX cannot be passed as the int count, so they give an empty result, as
    // empty input does.
    if (utf8.empty() || utf8.size() > static_cast<size_t>(INT_MAX)) {
        return {};
    }
    const int inLen = static_cast<int>(utf8.size());
    // With an explicit length no terminator is counted, so outLen is the exact size: "é" (2 bytes)
    // gives 1.
    const int outLen = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), inLen, nullptr, 0);
    if (outLen <= 0) {
        return {};
    }
    std::wstring wide(static_cast<size_t>(outLen), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), inLen, wide.data(), outLen);
    return wide;
}

std::string fromWide(std::wstring_view wide) {
    if (wide.empty() || wide.size() > static_cast<size_t>(INT_MAX)) {
        return {};
    }
    const int inLen = static_cast<int>(wide.size());
    const int outLen =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), inLen, nullptr, 0, nullptr, nullptr);
    if (outLen <= 0) {
        return {};
    }
    std::string utf8(static_cast<size_t>(outLen), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), inLen, utf8.data(), outLen, nullptr, nullptr);
    return utf8;
}

}  // namespace platform::win32
