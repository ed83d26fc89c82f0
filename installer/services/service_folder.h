#pragma once

#include <optional>
#include <string>

#include "platform/registry.h"

// The folder of the PortRelay bridge service's executable, from the "ImagePath" value of its
// service key: the text from the blank before the first "/" on (the arguments) is cut off, and the
// folder part of what remains is the answer, without a trailing separator (a drive root keeps
// its "\"). None when the key cannot be opened for reading, when the value is missing or not a
// string, and when no valid folder remains: an empty value, a path of 260 characters or more, a
// path with characters Windows paths cannot hold (quotation marks, "<", ">", "|", "*", "?" or
// control characters), or one without a folder. Reads the registry only; safe from any thread.
std::optional<std::string> serviceFolder(platform::Registry& registry);

// The folder rule alone, for an "ImagePath" text.
std::optional<std::string> serviceFolderOf(const std::string& imagePath);
