/*
 * Checks that platform::md5 succeeds on every shared reference vector and that its hex form
 * matches the expected digest.
 */
#include "platform/md5.h"

#include <gtest/gtest.h>

#include "tests/support/md5_vectors.h"

namespace {

TEST(Md5, MatchesTheReferenceDigests) {
    for (const auto& v : testsupport::md5Vectors()) {
        const auto digest = platform::md5(v.input);
        ASSERT_TRUE(digest.ok()) << v.input.size();
        EXPECT_EQ(platform::md5Hex(*digest), v.hex) << "input of " << v.input.size() << " bytes";
    }
}

}  // namespace
