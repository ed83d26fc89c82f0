#include "installer/cloud/json_text.h"

#include <gtest/gtest.h>

namespace {

TEST(JsonText, IsCompactAndKeepsInsertionOrder) {
    Json document;
    document["zeta"] = "1";
    document["alpha"] = Json::object();
    document["alpha"]["in"] = Json::object();
    document["alpha"]["b"] = "2";
    document["list"] = Json::array({"x", 3, true, nullptr});
    EXPECT_EQ(jsonText(document),
              R"({"zeta":"1","alpha":{"in":{},"b":"2"},"list":["x",3,true,null]})");
}

TEST(JsonText, EscapesStringsAsTheCloudServicesExpect) {
    const struct {
        const char* name;
        std::string text;
        std::string wire;
    } cases[] = {
        {"plain ASCII", "Windows 10 x64", R"("Windows 10 x64")"},
        {"quote and backslash", "a\"b\\c", R"("a\"b\\c")"},
        {"solidus", "https://hub/x", R"("https:\/\/hub\/x")"},
        {"short escapes", "\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {"other control characters", std::string("\x00\x01\x1F", 3), R"("\u0000\u0001\u001F")"},
        {"DEL stays as it is", "\x7F", "\"\x7F\""},
        {"Cyrillic in upper-case hex", "Выход", R"("\u0412\u044B\u0445\u043E\u0434")"},
        {"two-byte Latin", "é", R"("\u00E9")"},
        {"beyond U+FFFF as a surrogate pair", "\xF0\x9F\x98\x80", R"("\uD83D\uDE00")"},
        {"stray continuation byte", "a\x80z", R"("a\uFFFDz")"},
        {"truncated sequence", "a\xD0", R"("a\uFFFD")"},
        {"overlong slash", "\xC0\xAF", R"("\uFFFD\uFFFD")"},
        {"encoded surrogate", "\xED\xA0\x80", R"("\uFFFD\uFFFD\uFFFD")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(jsonText(Json(c.text)), c.wire) << c.name;
    }
}

TEST(JsonText, NamesAreEscapedLikeValues) {
    Json document;
    document["шаг/1"] = "";
    EXPECT_EQ(jsonText(document), R"({"\u0448\u0430\u0433\/1":""})");
}

TEST(JsonReply, ParsesObjectsOnly) {
    EXPECT_TRUE(parseJsonObject(R"({"result":"OK"})"));
    EXPECT_TRUE(parseJsonObject(" {} \r\n"));
    for (const char* text : {"", "OK", "<html>busy</html>", "[1,2]", "\"OK\"", "42",
                             "{\"a\":", "{\"a\":1} trailing", "{\"a\":\"\xFF\"}"}) {
        EXPECT_FALSE(parseJsonObject(text)) << text;
    }
}

TEST(JsonReply, MemberTextGivesDigitsOrTheQuotedString) {
    const Json reply = *parseJsonObject(
        R"({"n":123456,"s":"AB12","neg":-7,"esc":"a/b","t":true,"z":null,"o":{},"a":[]})");
    EXPECT_EQ(memberText(reply, "n"), "123456");
    EXPECT_EQ(memberText(reply, "s"), "\"AB12\"");
    EXPECT_EQ(memberText(reply, "neg"), "-7");
    // The quoted form is the wire text, so the slash is escaped here, while stringMember gives the
    // raw text.
    EXPECT_EQ(memberText(reply, "esc"), R"("a\/b")");
    for (const char* name : {"t", "z", "o", "a", "missing"}) {
        EXPECT_FALSE(memberText(reply, name)) << name;
    }
    EXPECT_EQ(stringMember(reply, "s"), "AB12");
    EXPECT_FALSE(stringMember(reply, "n"));
    EXPECT_FALSE(stringMember(reply, "missing"));
}

}  // namespace
