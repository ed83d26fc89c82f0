/*
 * Cuts an image into the loader's BLOCK messages: how many there are, and each block with its
 * padding and byte sum.
 */
#include "installer/firmware/loader_block.h"

size_t BlockCount(size_t size) {
    // Rounds up: 300 bytes give (300 + 255) / 256 = 2 blocks, and 0 bytes give none.
    return (size + loader_bytes::kBlockData - 1) / loader_bytes::kBlockData;
}

LoaderBlock BuildBlock(const std::vector<uint8_t>& image, size_t offset) {
    LoaderBlock block;
    block[0] = loader_bytes::kBlock;
    uint8_t sum = 0;
    for (size_t i = 0; i < loader_bytes::kBlockData; ++i) {
        const size_t at = offset + i;
        const uint8_t byte = at < image.size() ? image[at] : 0xFF;
        block[1 + i] = byte;
        sum = static_cast<uint8_t>(sum + byte);
    }
    block[1 + loader_bytes::kBlockData] = sum;
    return block;
}
