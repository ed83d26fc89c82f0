#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/zip/zip_error.h"

// Raw deflate streams (no zlib or gzip wrapper) as ZIP members hold them, and CRC-32, on zlib.
namespace platform::zip {

// Inflates a raw deflate stream that must decode to exactly expectedSize bytes and use all of
// compressed. A stream that is damaged, ends early, decodes to more or fewer bytes or leaves
// input over fails with err::kInvalidData; what is in out then is unspecified.
ZipStatus inflateRaw(std::string_view compressed, char* out, size_t expectedSize);

// The raw deflate stream of data at zlib's default level.
ZipResult<std::string> deflateRaw(std::string_view data);

uint32_t crc32Of(std::string_view data);

}  // namespace platform::zip
