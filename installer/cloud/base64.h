#pragma once

#include <string>
#include <string_view>

// Standard base64 with padding (RFC 4648), as HTTP Basic authorization carries it.
std::string base64(std::string_view bytes);
