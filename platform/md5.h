#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace platform {

using Md5Digest = std::array<uint8_t, 16>;

// The MD5 digest (RFC 1321) of the bytes: the system's own hashing on Windows (BCrypt), a small
// implementation of our own elsewhere. Fails only when the system's hashing cannot be used, with
// its error code. Safe to call from several threads.
Result<Md5Digest> md5(std::string_view bytes);

// The digest as 32 upper-case hexadecimal digits.
std::string md5Hex(const Md5Digest& digest);

}  // namespace platform
