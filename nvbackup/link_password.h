#pragma once

#include <optional>
#include <string>

namespace nvbackup {

// The password every request frame to the printer carries, unless configured otherwise.
inline constexpr const char* kDefaultLinkPassword = "WQJX";

// The link password from the value of the environment variable VELMORA_LINK_PASSWORD: the value
// when it is exactly four printable ASCII characters, the default otherwise (also without one).
std::string LinkPassword(const std::optional<std::string>& configured);

// LinkPassword of the process environment.
std::string LinkPasswordFromEnvironment();

}  // namespace nvbackup
