/*
 * Exercises Win32Registry against the live registry of a Wine prefix by writing through the
 * interface or the raw Win32 calls and reading back through the other side. The checks cover value
 * types, byte layouts, enumeration order and error codes. Each fixture test works in an HKCU key
 * of its own. TearDown deletes that key and then the shared parent, ignoring either failure. The
 * last test reads the machine-wide serial port map and skips when the prefix has no ports.
 */
#include "platform/win32/win32_registry.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/win32/wide.h"
#include "tests/wine/wine_test_util.h"

namespace {

using platform::RegAccess;
using platform::RegRoot;
using platform::RegType;
using platform::RegValue;
using platform::Win32Registry;
using platform::win32::fromWide;
using platform::win32::toWide;

// A key of its own under HKCU for every test, removed again afterwards.
class Win32RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Joins winetest::uniqueSuffix() with the running test's name, so each test in a run gets
        // a key named after it, e.g. Software\VelmoraWineTests\reg_<suffix>_EmptyKeyHasNoValues.
        path_ = "Software\\VelmoraWineTests\\reg_" + winetest::uniqueSuffix() + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    void TearDown() override {
        // Clean-up in a throw-away prefix: a key a test did not make is not there to delete.
        (void)registry_.deleteTree(RegRoot::CurrentUser, path_);
        (void)registry_.deleteTree(RegRoot::CurrentUser, "Software\\VelmoraWineTests");
    }

    // Defaults create the key with full access; reopening to read passes Read and create=false, so
    // a missing key shows up as an error instead of being made.
    std::unique_ptr<platform::RegistryKey> open(RegAccess access = RegAccess::Full,
                                                bool create = true) {
        auto key = registry_.openKey(RegRoot::CurrentUser, path_, access, create);
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function returning a
        // value; the null return lets the caller stop with ASSERT_TRUE(key).
        EXPECT_TRUE(key.ok()) << "code " << key.code();
        return key.ok() ? std::move(key).value() : nullptr;
    }

    // Writes a value through the raw API, for types the interface does not write.
    void writeRaw(const std::wstring& name, DWORD type, const void* data, DWORD size) {
        HKEY key = nullptr;
        // ASSERT here only returns from writeRaw, not from the test, which then fails later when
        // it reads the value.
        ASSERT_EQ(ERROR_SUCCESS,
                  RegCreateKeyExW(HKEY_CURRENT_USER, toWide(path_).c_str(), 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr));
        EXPECT_EQ(ERROR_SUCCESS,
                  RegSetValueExW(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), size));
        RegCloseKey(key);
    }

    Win32Registry registry_;
    std::string path_;
};

TEST_F(Win32RegistryTest, StringAndDwordRoundTripWithTheirTypes) {
    auto key = open();
    ASSERT_TRUE(key);
    // Non-ASCII data and value names, a long value and an empty one test the UTF-8/UTF-16
    // conversion both ways and the zero-length case.
    const std::string cyrillic = "Порт ККТ: COM3 — ёЁ";
    const std::string longText(1000, 'x');
    ASSERT_TRUE(key->writeString("Text", cyrillic).ok());
    ASSERT_TRUE(key->writeString("Имя значения", "значение").ok());
    ASSERT_TRUE(key->writeString("Long", longText).ok());
    ASSERT_TRUE(key->writeString("Empty", "").ok());
    // Uses all four bytes with the top bit set, so a truncated or sign-changed read would not
    // match.
    ASSERT_TRUE(key->writeDword("Number", 0xDEADBEEF).ok());
    // Closes the full-access handle before the key is reopened read-only.
    key.reset();

    auto reopened = open(RegAccess::Read, false);
    ASSERT_TRUE(reopened);
    struct Row {
        const char* name;
        RegType type;
        std::string text;
    };
    const Row rows[] = {
        {"Text", RegType::String, cyrillic},
        {"Имя значения", RegType::String, "значение"},
        {"Long", RegType::String, longText},
        {"Empty", RegType::String, ""},
    };
    for (const Row& row : rows) {
        auto value = reopened->readValue(row.name);
        ASSERT_TRUE(value.ok()) << row.name << ": code " << value.code();
        EXPECT_EQ(row.type, value->type) << row.name;
        EXPECT_EQ(row.name, value->name);
        // Stored UTF-16 comes back as UTF-8 bytes without a terminator.
        EXPECT_EQ(row.text, std::string(value->data.begin(), value->data.end())) << row.name;
    }
    auto number = reopened->readValue("Number");
    ASSERT_TRUE(number.ok());
    EXPECT_EQ(RegType::Dword, number->type);
    // A DWORD is kept as its four raw bytes; dword() interprets them.
    EXPECT_EQ(4u, number->data.size());
    EXPECT_EQ(0xDEADBEEFu, number->dword());

    // What the interface wrote is what Windows itself reads.
    wchar_t raw[64] = {};
    // The size is in bytes: 64 wchar_t give 128. RRF_RT_REG_SZ makes the call fail unless the
    // value really is REG_SZ, so this also checks the stored type.
    DWORD size = sizeof(raw);
    ASSERT_EQ(ERROR_SUCCESS, RegGetValueW(HKEY_CURRENT_USER, toWide(path_).c_str(), L"Text",
                                          RRF_RT_REG_SZ, nullptr, raw, &size));
    EXPECT_EQ(cyrillic, fromWide(raw));
}

TEST_F(Win32RegistryTest, ValuesOfOtherTypesReadWithTheirRealType) {
    // Includes 0x00 and 0xFF so that truncation at a zero byte or a sign problem would show.
    const BYTE binary[] = {0x00, 0x01, 0xFE, 0xFF, 0x31};
    // Stored little-endian, so the read yields the bytes 08 07 06 05 04 03 02 01, as the Qword row
    // expects.
    const unsigned long long qword = 0x0102030405060708ULL;
    const wchar_t expand[] = L"%SystemRoot%\\Путь";
    // sizeof also counts the literal's own terminator, so the data ends in two NULs. In UTF-8 that
    // is "один" (8 bytes) + NUL + "two" (3) + NUL + NUL = 14 bytes, as the Multi row states.
    const wchar_t multi[] = L"один\0two\0";
    writeRaw(L"Binary", REG_BINARY, binary, sizeof(binary));
    writeRaw(L"Qword", REG_QWORD, &qword, sizeof(qword));
    writeRaw(L"Expand", REG_EXPAND_SZ, expand, sizeof(expand));
    writeRaw(L"Multi", REG_MULTI_SZ, multi, sizeof(multi));
    // A string stored without its terminator, and one with an odd byte count.
    writeRaw(L"Unterminated", REG_SZ, L"abc", 3 * sizeof(wchar_t));
    // Three bytes hold one whole UTF-16 unit 'a' and half of 'b'. The half unit is dropped, so the
    // read gives "a".
    writeRaw(L"Odd", REG_SZ, L"ab", 3);

    auto key = open(RegAccess::Read, false);
    ASSERT_TRUE(key);
    struct Row {
        const char* name;
        RegType type;
        std::string bytes;
    };
    const Row rows[] = {
        {"Binary", RegType::Binary, std::string("\x00\x01\xFE\xFF\x31", 5)},
        {"Qword", RegType::Qword, std::string("\x08\x07\x06\x05\x04\x03\x02\x01", 8)},
        {"Expand", RegType::ExpandString, "%SystemRoot%\\Путь"},
        {"Multi", RegType::MultiString, std::string("один\0two\0\0", 14)},
        {"Unterminated", RegType::String, "abc"},
        {"Odd", RegType::String, "a"},
    };
    for (const Row& row : rows) {
        auto value = key->readValue(row.name);
        ASSERT_TRUE(value.ok()) << row.name << ": code " << value.code();
        EXPECT_EQ(row.type, value->type) << row.name;
        EXPECT_EQ(row.bytes, std::string(value->data.begin(), value->data.end())) << row.name;
    }
    // Dereferences the results directly and relies on both values having been read successfully in
    // the loop above.
    EXPECT_FALSE(key->readValue("Binary")->isString());
    EXPECT_FALSE(key->readValue("Qword")->isString());
}

TEST_F(Win32RegistryTest, ValuesComeInTheRegistrysEnumerationOrder) {
    auto key = open();
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->writeString("zeta", "COM7").ok());
    ASSERT_TRUE(key->writeDword("alpha", 7).ok());
    // A non-ASCII name and a 700-character value check that enumeration handles more than short
    // ASCII entries.
    ASSERT_TRUE(key->writeString("Мю", std::string(700, 'm')).ok());
    ASSERT_TRUE(key->writeString("beta", "COM10").ok());

    auto values = key->values();
    ASSERT_TRUE(values.ok()) << values.code();

    // The order Windows gives, read straight from the API.
    HKEY raw = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegOpenKeyExW(HKEY_CURRENT_USER, toWide(path_).c_str(), 0, KEY_READ, &raw));
    std::vector<std::string> expected;
    // Ends at the first non-success result, normally ERROR_NO_MORE_ITEMS once every value has been
    // listed.
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        // Capacity in characters on input. On return it holds the name's length without the
        // terminator, which is why the view below takes it as its size.
        DWORD length = 256;
        if (RegEnumValueW(raw, i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        expected.push_back(fromWide(std::wstring_view(name, length)));
    }
    RegCloseKey(raw);

    ASSERT_EQ(expected.size(), values->size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(expected[i], (*values)[i].name) << "position " << i;
        // Each enumerated entry must also match a single read of that value in both type and data.
        auto single = key->readValue((*values)[i].name);
        ASSERT_TRUE(single.ok());
        EXPECT_EQ(single->type, (*values)[i].type) << expected[i];
        EXPECT_EQ(single->data, (*values)[i].data) << expected[i];
    }
}

TEST_F(Win32RegistryTest, EmptyKeyHasNoValues) {
    auto key = open();
    ASSERT_TRUE(key);
    auto values = key->values();
    ASSERT_TRUE(values.ok());
    // A freshly created key yields an empty list and a success status, not an error.
    EXPECT_TRUE(values->empty());
}

TEST_F(Win32RegistryTest, MissingKeysAndValuesAreFileNotFound) {
    // SetUp only picks the path, so the key does not exist yet; with create=false the open must
    // report kFileNotFound.
    auto missingKey = registry_.openKey(RegRoot::CurrentUser, path_, RegAccess::Read, false);
    EXPECT_EQ(platform::err::kFileNotFound, missingKey.code());

    auto key = open();
    ASSERT_TRUE(key);
    EXPECT_EQ(platform::err::kFileNotFound, key->readValue("nothing").code());
    EXPECT_EQ(platform::err::kFileNotFound, key->deleteValue("nothing").code());
}

TEST_F(Win32RegistryTest, DeleteValueRemovesOnlyThatValue) {
    auto key = open();
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->writeDword("keep", 1).ok());
    ASSERT_TRUE(key->writeDword("drop", 2).ok());
    ASSERT_TRUE(key->deleteValue("drop").ok());
    EXPECT_EQ(platform::err::kFileNotFound, key->readValue("drop").code());
    EXPECT_EQ(1u, key->readValue("keep")->dword());
}

TEST_F(Win32RegistryTest, ReadOnlyKeyRefusesWrites) {
    // Creates the key and closes it at once, so that the read-only open below finds it.
    open().reset();
    auto key = open(RegAccess::Read, false);
    ASSERT_TRUE(key);
    EXPECT_EQ(platform::err::kAccessDenied, key->writeDword("x", 1).code());
    EXPECT_EQ(platform::err::kAccessDenied, key->writeString("x", "y").code());
    // Confirms that the refused writes left nothing behind.
    EXPECT_EQ(platform::err::kFileNotFound, key->readValue("x").code());
}

TEST_F(Win32RegistryTest, DeleteTreeRemovesSubkeysAndValues) {
    {
        // Opening the grandchild with create=true also creates the intermediate child key.
        auto child = registry_.openKey(RegRoot::CurrentUser, path_ + "\\child\\grandchild",
                                       RegAccess::Full, true);
        ASSERT_TRUE(child.ok());
        ASSERT_TRUE((*child)->writeString("ImagePath", "C:\\x.exe").ok());
        auto top = open();
        ASSERT_TRUE(top->writeDword("v", 1).ok());
    }
    ASSERT_TRUE(registry_.deleteTree(RegRoot::CurrentUser, path_).ok());
    EXPECT_EQ(platform::err::kFileNotFound,
              registry_.openKey(RegRoot::CurrentUser, path_, RegAccess::Read, false).code());
    // A second delete of the now-missing tree reports kFileNotFound rather than succeeding.
    EXPECT_EQ(platform::err::kFileNotFound,
              registry_.deleteTree(RegRoot::CurrentUser, path_).code());
}

TEST_F(Win32RegistryTest, DeleteTreeRefusesAnEmptyPath) {
    open().reset();
    // An empty path and paths made only of backslashes are rejected with kInvalidParameter. The
    // final check shows that the test key was left in place.
    for (const char* path : {"", "\\", "\\\\"}) {
        EXPECT_EQ(platform::err::kInvalidParameter,
                  registry_.deleteTree(RegRoot::CurrentUser, path).code())
            << "path '" << path << "'";
    }
    EXPECT_TRUE(registry_.openKey(RegRoot::CurrentUser, path_, RegAccess::Read, false).ok());
}

// The serial-port map as the port search reads it: value names are device names, data the
// COM names. Wine fills it from the prefix's dosdevices links to serial devices.
TEST(Win32RegistrySerialComm, EnumeratesPortNamesAsStrings) {
    Win32Registry registry;
    auto key = registry.openKey(RegRoot::LocalMachine, "HARDWARE\\DEVICEMAP\\SERIALCOMM",
                                RegAccess::Read, false);
    // A prefix without serial devices has no such key, so the test skips instead of failing.
    if (key.code() == platform::err::kFileNotFound) {
        GTEST_SKIP() << "this wine prefix has no SERIALCOMM key (no serial devices mapped)";
    }
    ASSERT_TRUE(key.ok()) << "code " << key.code();
    auto values = (*key)->values();
    ASSERT_TRUE(values.ok()) << "code " << values.code();
    if (values->empty()) {
        GTEST_SKIP() << "SERIALCOMM exists but lists no ports in this prefix";
    }
    for (const RegValue& value : *values) {
        EXPECT_EQ(RegType::String, value.type) << value.name;
        // rfind("COM", 0) returns 0 only when the text starts with "COM".
        EXPECT_EQ(0u, value.text().rfind("COM", 0)) << value.name << " -> " << value.text();
        // The text having the same size as the data means the stored terminator was not kept in
        // the data.
        EXPECT_EQ(value.text().size(), value.data.size()) << "terminator kept: " << value.name;
    }
    // A key opened for reading under HKLM stays read-only.
    EXPECT_FALSE((*key)->writeString("VelmoraProbe", "COM99").ok());
}

}  // namespace
