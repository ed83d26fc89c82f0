/*
 * Unit tests for relativeEntryPath and cp437ToUtf8. relativeEntryPath must split a zip entry name
 * into folder and file parts, or refuse it. cp437ToUtf8 must turn CP437 bytes into UTF-8. Names
 * that escape the target or name a Windows device must fail with err::kAccessDenied and a message
 * that quotes the name, while a NUL byte fails as err::kInvalidData.
 */
#include <gtest/gtest.h>

#include "platform/zip/zip_names.h"

namespace platform::zip {
namespace {

// One accepted name and the parts relativeEntryPath must return for it, in order.
struct SafeCase {
    const char* name;
    std::vector<std::string> parts;
};

TEST(RelativeEntryPath, SplitsAtBothSeparatorsAndDropsEmptyAndDotParts) {
    // Both '/' and '\\' separate parts, and empty and '.' parts vanish, so "./" gives no parts at
    // all. Dots inside a part, as in "a..b" or "x.", are kept.
    const SafeCase cases[] = {
        {"a.txt", {"a.txt"}},
        {"Setup/BIOS/fw.bin", {"Setup", "BIOS", "fw.bin"}},
        {"Setup\\stm32\\readme.txt", {"Setup", "stm32", "readme.txt"}},
        {"agent/libs/", {"agent", "libs"}},
        {"./a//b/./c", {"a", "b", "c"}},
        {"a..b/.hidden/x.", {"a..b", ".hidden", "x."}},
        {"./", {}},
    };
    for (const SafeCase& c : cases) {
        ZipResult<std::vector<std::string>> parts = relativeEntryPath(c.name);
        ASSERT_TRUE(parts.ok()) << c.name << ": " << parts.message();
        EXPECT_EQ(*parts, c.parts) << c.name;
    }
}

TEST(RelativeEntryPath, RefusesAbsoluteDriveStreamAndParentNames) {
    // Any '..' part is refused, even in "a/../b", which would stay inside. Parts made only of dots
    // and spaces, such as "... " or ". .", are refused too, as is a colon in a drive prefix or a
    // stream suffix.
    const char* const escapes[] = {
        "/etc/passwd",
        "\\Windows\\x.dll",
        "\\\\server\\share\\x",
        "//server/share/x",
        "C:x",
        "C:\\x",
        "c:/x",
        "a/b:stream",
        "..",
        "../x",
        "a/../../x",
        "..\\x",
        "a\\..\\..\\x",
        "a/../b",
        "... /x",
        ". ./x",
        "a/.. /x",
        "a/.../x",
    };
    for (const char* name : escapes) {
        ZipResult<std::vector<std::string>> parts = relativeEntryPath(name);
        EXPECT_FALSE(parts.ok()) << name;
        EXPECT_EQ(parts.code(), err::kAccessDenied) << name;
        EXPECT_NE(parts.message().find(name), std::string::npos) << parts.message();
    }
}

// Windows opens these as devices wherever they stand in the path: "Setup\\COM1" would write to a
// serial port.
TEST(RelativeEntryPath, RefusesWindowsDeviceNamesInAnyFolderCaseAndExtension) {
    const char* const devices[] = {
        "CON",
        "PRN",
        "AUX",
        "NUL",
        "COM1",
        "COM9",
        "LPT1",
        "LPT9",
        "CONIN$",
        "CONOUT$",
        "con",
        "Nul",
        "cOm3",
        "conout$",
        "NUL.txt",
        "com1.tar.gz",
        "lpt2.",
        "AUX .log",
        "COM1 ",
        "Setup/COM1",
        "Setup\\COM1",
        "a/b/prn.bin",
        "Setup/nul/x.txt",
        "COM\xC2\xB9",
        "lpt\xC2\xB3.txt",
    };
    for (const char* name : devices) {
        ZipResult<std::vector<std::string>> parts = relativeEntryPath(name);
        EXPECT_EQ(parts.code(), err::kAccessDenied) << name;
        EXPECT_NE(parts.message().find(name), std::string::npos) << parts.message();
    }
    // The device check works on each part's stem up to the first dot, with trailing spaces
    // dropped. So "com1.tar.gz" and "AUX .log" are refused, while "a.COM1", "COM10" and "COM0"
    // pass.
    const char* const fine[] = {"CONSOLE.txt", "COM10",    "com1x",   "COM0",      "LPT",
                                "xCOM1",       "NULL.bin", "AUXI/a",  "Setup/COM", "CON_IN$",
                                "my.con",      "a.COM1",   "CONOUT$x"};
    for (const char* name : fine) {
        EXPECT_TRUE(relativeEntryPath(name).ok()) << name;
    }
}

TEST(RelativeEntryPath, RefusesANulByteAsDamage) {
    // The explicit length 3 keeps the NUL inside the string, and it is reported as damaged data
    // rather than as an escape.
    ZipResult<std::vector<std::string>> parts = relativeEntryPath(std::string("a\0b", 3));
    EXPECT_EQ(parts.code(), err::kInvalidData);
}

TEST(Cp437Names, HighBytesBecomeTheirUnicodeCharacters) {
    EXPECT_EQ(cp437ToUtf8("plain/ascii.txt"), "plain/ascii.txt");
    // 0x80 C cedilla, 0x8E A umlaut, 0xE1 sharp s, 0xE4 Sigma, 0xB0 light shade, 0xFF nbsp.
    EXPECT_EQ(cp437ToUtf8("\x80\x8E\xE1\xE4\xB0\xFF"), "\u00C7\u00C4\u00DF\u03A3\u2591\u00A0");
}

}  // namespace
}  // namespace platform::zip
