// The code-page rules of the Windows text backend against a stand-in for Windows' conversion
// calls that answers as Windows does, including its refusal of a default character for UTF-8.
#include "platform/code_page_text.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <optional>
#include <string>

namespace platform {
namespace {

// Windows' conversion calls with a chosen ANSI code page, on iconv. As on Windows,
// WideCharToMultiByte refuses a default character for UTF-8 and UTF-7 with
// ERROR_INVALID_PARAMETER, and characters with no mapping become the default character (the
// code page's own, '?', when none is given). A call can be made to fail.
class FakeCodePageCalls : public CodePageCalls {
public:
    explicit FakeCodePageCalls(uint32_t ansi) : ansi_(ansi) {}

    uint32_t ansiCodePage() override { return ansi_; }

    Result<std::u16string> toUtf16(uint32_t codePage, std::string_view bytes) override {
        ++calls;
        if (failing_) {
            return failure(*failing_);
        }
        auto converted = iconvAll(charset(codePage), "UTF-16LE", bytes, "");
        if (!converted) {
            return converted.status();
        }
        std::u16string text;
        for (size_t i = 0; i + 1 < converted->size(); i += 2) {
            text += static_cast<char16_t>(static_cast<uint8_t>((*converted)[i]) |
                                          static_cast<uint8_t>((*converted)[i + 1]) << 8);
        }
        return text;
    }

    Result<std::string> fromUtf16(uint32_t codePage, std::u16string_view text,
                                  const char* defaultChar) override {
        ++calls;
        if ((codePage == 65001 || codePage == 65000 || codePage == refusing_) &&
            defaultChar != nullptr) {
            ++refusedDefaultChar;
            return failure(err::kInvalidParameter);
        }
        if (failing_) {
            return failure(*failing_);
        }
        std::string bytes;
        for (char16_t c : text) {
            bytes += static_cast<char>(c & 0xFF);
            bytes += static_cast<char>(c >> 8);
        }
        return iconvAll("UTF-16LE", charset(codePage), bytes, defaultChar ? defaultChar : "?");
    }

    void failWith(uint32_t code) { failing_ = code; }
    void refuseDefaultCharFor(uint32_t codePage) { refusing_ = codePage; }

    int calls = 0;
    int refusedDefaultChar = 0;

private:
    static std::string charset(uint32_t codePage) {
        return codePage == 65001 ? "UTF-8" : "CP" + std::to_string(codePage);
    }

    // Converts all of input; a character with no mapping in the target becomes replacement.
    static Result<std::string> iconvAll(const std::string& from, const std::string& to,
                                        std::string_view input, const std::string& replacement) {
        iconv_t cd = iconv_open(to.c_str(), from.c_str());
        if (cd == reinterpret_cast<iconv_t>(-1)) {
            return failure(err::kInvalidParameter);
        }
        std::string out;
        const size_t unit = from == "UTF-16LE" ? 2 : 1;
        for (size_t at = 0; at < input.size();) {
            // One character at a time keeps the replacement simple; the texts are short.
            size_t length = unit;
            if (unit == 2) {
                const auto high = static_cast<uint8_t>(input[at + 1]);
                length = (high >= 0xD8 && high <= 0xDB) ? 4 : 2;
            } else if (from == "UTF-8") {
                const auto lead = static_cast<uint8_t>(input[at]);
                length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            }
            length = std::min(length, input.size() - at);
            char buffer[16];
            char* in = const_cast<char*>(input.data() + at);
            size_t inLeft = length;
            char* outPtr = buffer;
            size_t outLeft = sizeof buffer;
            if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) {
                out += replacement;
            } else {
                out.append(buffer, static_cast<size_t>(outPtr - buffer));
            }
            at += length;
        }
        iconv_close(cd);
        return out;
    }

    uint32_t ansi_;
    uint32_t refusing_ = 0;
    std::optional<uint32_t> failing_;
};

TEST(CodePageText, UsesTheAnsiCodePageTheSystemReports) {
    struct Row {
        uint32_t ansi;
        const char* utf8;
        std::string bytes;
        const char* back;
    };
    const Row rows[] = {
        {1251, "Жир 1", "\xC6\xE8\xF0 1", "Жир 1"},
        {1251, "a\u20ACb\u263A",
         "a\x88"
         "b?",
         "a\u20ACb?"},  // no smiley in 1251
        {1252, "Жир", "???", "???"},
        {65001, "Жир 1", "Жир 1", "Жир 1"},
        {65001, "a\u20ACb\u263A", "a\u20ACb\u263A", "a\u20ACb\u263A"},
    };
    for (const Row& row : rows) {
        FakeCodePageCalls calls(row.ansi);
        Result<std::string> bytes = encodeFromUtf8(calls, row.utf8, CodePage::Ansi);
        ASSERT_TRUE(bytes) << row.ansi << " " << row.utf8 << ": error " << bytes.code();
        EXPECT_EQ(*bytes, row.bytes) << row.ansi << " " << row.utf8;
        EXPECT_EQ(decodeToUtf8(calls, row.bytes, CodePage::Ansi).valueOr("<failed>"), row.back)
            << row.ansi << " " << row.utf8;
    }
}

// A code page that refuses the caller's default character gets its own instead.
TEST(CodePageText, RetriesWithoutADefaultCharacterWhereOneIsRefused) {
    FakeCodePageCalls calls(1251);
    calls.refuseDefaultCharFor(1251);
    EXPECT_EQ(encodeFromUtf8(calls, "Жир\u263A", CodePage::Ansi).valueOr("<failed>"),
              "\xC6\xE8\xF0?");
    EXPECT_EQ(calls.refusedDefaultChar, 1);
}

// With UTF-8 as the ANSI code page, Windows refuses a default character: the conversion must not
// ask for one, and must not come back empty.
TEST(CodePageText, NeverGivesUtf8ADefaultCharacter) {
    FakeCodePageCalls calls(65001);
    Result<std::string> bytes = encodeFromUtf8(calls, "Смена 12", CodePage::Ansi);
    ASSERT_TRUE(bytes) << bytes.code();
    EXPECT_EQ(*bytes, "Смена 12");
    EXPECT_EQ(calls.refusedDefaultChar, 0);

    Result<std::string> text = decodeToUtf8(calls, "Смена 12", CodePage::Ansi);
    ASSERT_TRUE(text) << text.code();
    EXPECT_EQ(*text, "Смена 12");
    EXPECT_EQ(calls.refusedDefaultChar, 0);
}

TEST(CodePageText, Oem866AndUtf8TargetsIgnoreTheAnsiCodePage) {
    FakeCodePageCalls calls(65001);
    EXPECT_EQ(encodeFromUtf8(calls, "Тест №1", CodePage::Oem866).valueOr("<failed>"),
              "\x92\xA5\xE1\xE2 \xFC"
              "1");
    EXPECT_EQ(decodeToUtf8(calls, "\x92\xA5\xE1\xE2", CodePage::Oem866).valueOr("<failed>"),
              "Тест");
    const int before = calls.calls;
    EXPECT_EQ(encodeFromUtf8(calls, "as is", CodePage::Utf8).valueOr("<failed>"), "as is");
    EXPECT_EQ(decodeToUtf8(calls, "", CodePage::Ansi).valueOr("<failed>"), "");
    EXPECT_EQ(calls.calls, before) << "nothing to convert, no call";
}

TEST(CodePageText, AFailedCallIsAFailureNeverAnEmptyText) {
    for (const CodePage page : {CodePage::Ansi, CodePage::Oem866}) {
        for (const uint32_t ansi : {1251u, 65001u}) {
            FakeCodePageCalls calls(ansi);
            calls.failWith(err::kNotEnoughMemory);
            Result<std::string> bytes = encodeFromUtf8(calls, "Смена", page);
            EXPECT_EQ(bytes.code(), err::kNotEnoughMemory) << ansi;
            Result<std::string> text = decodeToUtf8(calls, "abc", page);
            EXPECT_EQ(text.code(), err::kNotEnoughMemory) << ansi;
        }
    }
}

}  // namespace
}  // namespace platform
