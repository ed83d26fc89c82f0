#pragma once

#include <string>

// The value of a jar manifest's line for key (colon included): the rest, unchanged, of the first
// non-empty line, lines split at line feeds, that begins with exactly this key (case counts);
// the empty text when there is none. A carriage return ending the line stays in the value.
std::string manifestValue(const std::string& manifest, const std::string& key);
