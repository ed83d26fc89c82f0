/*
 * Converts text between UTF-16 and Windows code pages with MultiByteToWideChar and
 * WideCharToMultiByte, handing these calls to encodeFromUtf8 and decodeToUtf8, which drive the
 * conversion. Each direction makes two calls: one without a buffer to learn the output length,
 * then one that fills a buffer of exactly that length.
 */
#include "platform/win32/win32_text.h"

#include <windows.h>

#include <climits>

#include "platform/code_page_text.h"
#include "platform/win32/last_error.h"

namespace platform {

namespace {

class Win32CodePageCalls : public CodePageCalls {
public:
    uint32_t ansiCodePage() override { return GetACP(); }

    Result<std::u16string> toUtf16(uint32_t codePage, std::string_view bytes) override {
        // The Win32 calls take int lengths, so input longer than INT_MAX is refused before the
        // cast below.
        if (bytes.size() > static_cast<size_t>(INT_MAX)) {
            return failure(err::kNotEnoughMemory);
        }
        const int inLen = static_cast<int>(bytes.size());
        const int size = MultiByteToWideChar(codePage, 0, bytes.data(), inLen, nullptr, 0);
        if (size <= 0) {
            return win32::lastError();
        }
        std::wstring wide(static_cast<size_t>(size), L'\0');
        // The second call must write exactly the measured count; anything else is taken as failure
        // and reported with the last Win32 error.
        if (MultiByteToWideChar(codePage, 0, bytes.data(), inLen, wide.data(), size) != size) {
            return win32::lastError();
        }
        return std::u16string(wide.begin(), wide.end());
    }

    Result<std::string> fromUtf16(uint32_t codePage, std::u16string_view text,
                                  const char* defaultChar) override {
        if (text.size() > static_cast<size_t>(INT_MAX)) {
            return failure(err::kNotEnoughMemory);
        }
        // The UTF-16 units are copied into a wstring, the type the Win32 call takes; each unit
        // keeps its value.
        const std::wstring wide(text.begin(), text.end());
        const int inLen = static_cast<int>(wide.size());
        const int size =
            WideCharToMultiByte(codePage, 0, wide.data(), inLen, nullptr, 0, defaultChar, nullptr);
        if (size <= 0) {
            return win32::lastError();
        }
        std::string bytes(static_cast<size_t>(size), '\0');
        if (WideCharToMultiByte(codePage, 0, wide.data(), inLen, bytes.data(), size, defaultChar,
                                nullptr) != size) {
            return win32::lastError();
        }
        return bytes;
    }
};

}  // namespace

Result<std::string> Win32Text::fromUtf8(std::string_view utf8, CodePage to) {
    Win32CodePageCalls calls;
    return encodeFromUtf8(calls, utf8, to);
}

Result<std::string> Win32Text::toUtf8(std::string_view bytes, CodePage from) {
    Win32CodePageCalls calls;
    return decodeToUtf8(calls, bytes, from);
}

}  // namespace platform
