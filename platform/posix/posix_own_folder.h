#pragma once

#include <memory>
#include <string>

#include "platform/files.h"

namespace platform::posix {

// Opens the folder at path as an OwnFolder: the folder itself, never what a symbolic link in its
// place points to. Fails with the open's error (err::kFileNotFound when nothing is there),
// err::kAccessDenied for a symbolic link and err::kDirectory for anything else not a folder.
Result<std::unique_ptr<OwnFolder>> openOwnFolder(const std::string& path);

}  // namespace platform::posix
