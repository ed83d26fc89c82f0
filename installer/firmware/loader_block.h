#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "installer/firmware/loader_messages.h"

using LoaderBlock = std::array<uint8_t, loader_bytes::kBlockMessage>;

// How many blocks an image of size bytes takes: size / 256, raised to the next whole number.
size_t BlockCount(size_t size);

// The BLOCK message for the 256 image bytes from offset: 02, the bytes (0xFF past the image's end),
// their sum modulo 256.
LoaderBlock BuildBlock(const std::vector<uint8_t>& image, size_t offset);
