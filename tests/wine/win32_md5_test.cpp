/*
 * Checks that platform::md5 and md5Hex reproduce the hex digest of every shared reference vector,
 * stopping at the first digest that cannot be computed.
 */
#include <gtest/gtest.h>

#include "platform/md5.h"
#include "tests/support/md5_vectors.h"

namespace {

TEST(Win32Md5, BCryptMatchesTheReferenceDigests) {
    for (const auto& v : testsupport::md5Vectors()) {
        const auto digest = platform::md5(v.input);
        ASSERT_TRUE(digest.ok()) << "error " << digest.code();
        EXPECT_EQ(platform::md5Hex(*digest), v.hex) << "input of " << v.input.size() << " bytes";
    }
}

}  // namespace
