#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "platform/files.h"

namespace platform::win32 {

// Whether the file opened by handle (without following a reparse point) is a folder of its own:
// ok; err::kAccessDenied for a reparse point (a junction, a symbolic link, ...); err::kDirectory
// for anything not a folder; or the error of reading its attributes.
Status checkOwnFolder(HANDLE handle);

// Opens the folder at path (UTF-16, without a trailing separator) as an OwnFolder: the folder
// itself, never what a reparse point in its place leads to, held without delete sharing for as
// long as the object lives. shownPath names it in messages. Fails with the open's error
// (err::kFileNotFound or err::kPathNotFound when nothing is there), err::kAccessDenied for a
// reparse point and err::kDirectory for a file.
Result<std::unique_ptr<OwnFolder>> openOwnFolder(const std::wstring& path,
                                                 const std::string& shownPath);

}  // namespace platform::win32
