#pragma once

#include <string_view>

#include "platform/result.h"

namespace platform {

// Writes all bytes to the descriptor, again after an interrupted write; errno is mapped onto the
// nearest Windows error code.
Status writeAll(int fd, std::string_view bytes);

}  // namespace platform
