// The BLOCK messages an image is cut into.

#include <gtest/gtest.h>

#include "installer/firmware/loader_block.h"

namespace {

TEST(LoaderBlockTest, ImageSizesGiveWholeBlocks) {
    const struct {
        size_t size;
        size_t blocks;
    } rows[] = {{0, 0}, {1, 1}, {255, 1}, {256, 1}, {257, 2}, {1000, 4}, {65536, 256}};
    for (const auto& row : rows) {
        EXPECT_EQ(BlockCount(row.size), row.blocks) << "size " << row.size;
    }
}

// The block at offset 768 holds the image's last 232 bytes (1000 − 768). It is followed by 24
// bytes of 0xFF to fill 256 data bytes. The whole frame is 0x02, the 256 data bytes and one sum
// byte, 258 bytes in all.
TEST(LoaderBlockTest, LastBlockOfAThousandBytesIsPaddedWithFF) {
    std::vector<uint8_t> image(1000);
    for (size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<uint8_t>(i * 13 + 1);
    }
    const LoaderBlock block = BuildBlock(image, 768);

    ASSERT_EQ(block.size(), 258u);
    EXPECT_EQ(block[0], 0x02);
    unsigned sum = 0;
    for (size_t i = 0; i < 256; ++i) {
        const uint8_t expected = i < 232 ? image[768 + i] : 0xFF;
        EXPECT_EQ(block[1 + i], expected) << "byte " << i;
        sum += expected;
    }
    // The sum byte covers all 256 data bytes, the 0xFF padding included, and keeps only the low
    // eight bits.
    EXPECT_EQ(block[257], static_cast<uint8_t>(sum % 256));
}

TEST(LoaderBlockTest, SumWrapsModulo256) {
    const std::vector<uint8_t> image(256, 0xFF);
    const LoaderBlock block = BuildBlock(image, 0);
    // 256 bytes of 0xFF add up to 65280, which is 255 × 256, so the low byte of the sum is 0.
    EXPECT_EQ(block[257], static_cast<uint8_t>(256 * 0xFF % 256));
    EXPECT_EQ(block[257], 0x00);
}

}  // namespace
