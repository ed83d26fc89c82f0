#pragma once

#include <string>

#include "platform/registry.h"
#include "platform/system.h"

// The installation identifier: HKEY_CURRENT_USER "Software\Velmora", string value "uuid", a GUID
// of 36 upper-case characters without braces. Created and stored on first use, then kept.
//
// The value is in the user's hive, where anything may stand: one that is not a string of that
// form (another type, lower case, braces, any other text, empty) counts as absent and is replaced
// by a new identifier. Opens the key with full access, creating it when missing. Any failure ends
// quietly with what was obtained so far: the empty string when the key cannot be opened, the value
// cannot be read, or no well-formed GUID could be made (then nothing is stored, and the next run
// tries again); the new identifier when only storing it failed.
std::string getInstallUuid(platform::Registry& registry, platform::System& system);

// 36 characters: upper-case hexadecimal digits in groups of 8-4-4-4-12 joined by "-".
bool isInstallUuid(const std::string& text);
