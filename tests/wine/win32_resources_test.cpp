/*
 * Checks that rcdata returns an embedded RCDATA resource byte for byte, and that an unknown name
 * fails with an error code.
 */
#include "platform/win32/win32_resources.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// wine_tests.exe carries TEST_PAYLOAD (tests/wine/service/test_payload.bin) as RCDATA.
TEST(Win32Resources, ReadsRcdataBytesExactly) {
    platform::Win32Resources resources;
    auto payload = resources.rcdata("TEST_PAYLOAD");
    ASSERT_TRUE(payload.ok()) << "code " << payload.code();
    // The explicit length of 15 keeps the embedded NUL; the payload also holds 0x01, 0xFF and CR
    // LF.
    EXPECT_EQ(std::string("payload\0\x01\xff\r\nend", 15), *payload);
}

TEST(Win32Resources, MissingResourceIsAnError) {
    platform::Win32Resources resources;
    auto missing = resources.rcdata("INSTALL_PACKAGES_MISSING");
    EXPECT_FALSE(missing.ok());
    EXPECT_EQ(1814u, missing.code());  // ERROR_RESOURCE_NAME_NOT_FOUND
}

}  // namespace
