#pragma once

#include <string>

#include "platform/registry.h"
#include "platform/system.h"

// The installation identifier: HKEY_CURRENT_USER "Software\Velmora", string value "uuid", a GUID
// of 36 upper-case characters without braces. Created and stored on first use, never changed.
// Opens the key with full access, creating it when missing. Any failure ends quietly with what
// was obtained so far: the empty string when the key cannot be opened or the value cannot be read
// (a value that is not a string included), the new identifier when only storing it failed.
std::string getInstallUuid(platform::Registry& registry, platform::System& system);
