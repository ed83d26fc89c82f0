#pragma once

#include <string>

#include "platform/files.h"
#include "platform/zip/zip_error.h"
#include "platform/zip/zip_reader.h"

namespace platform::zip {

// Unpacks every entry of the archive below targetFolder (created when missing), keeping the
// entries' relative paths ('/' and '\\' both separate folders) and overwriting existing files.
//
// Before anything is written, every entry is checked: its name must stay inside the target
// (see relativeEntryPath: absolute, UNC, drive-letter and ".." names fail with
// err::kAccessDenied) and its headers must be sound, readable and supported. One bad entry
// refuses the whole archive and nothing is written.
//
// Content errors (inflate, size or CRC) show only while unpacking; extraction then stops at that
// entry with err::kInvalidData, the damaged entry is not written, and entries unpacked before
// it stay. A failed write or folder creation stops it likewise with the Files error code.
ZipStatus extractAll(const ZipReader& archive, Files& files, const std::string& targetFolder);

// The same into a folder held as itself (see OwnFolder): each folder of an entry's path is opened
// or made through the one above it and each file written into its own, so a link planted at any
// level below the target is replaced by what the archive holds, never followed. The checks, and
// what stays after a failure, are as above.
ZipStatus extractAll(const ZipReader& archive, OwnFolder& target);

}  // namespace platform::zip
