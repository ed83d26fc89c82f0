#pragma once

#include <string>
#include <string_view>

#include "installer/context/workspace.h"
#include "platform/platform.h"
#include "platform/zip/zip_error.h"
#include "platform/zip/zip_reader.h"

// The RCDATA resource that holds the payload: a ZIP of the files start-up unpacks into the work
// folder, named as they lie there ("Setup/PortRelay.zip", '/' between folders).
inline constexpr const char* kPayloadResource = "INSTALL_PACKAGES";

// Where start-up unpacked the payload member `member`: below the work folder.
std::string shippedFilePath(const Workspace& workspace, std::string_view member);

// The program's own payload, read from its resource, or why it cannot be read (the resource's
// or the archive's error, with a message for the log). Reads resources only; safe from any thread.
platform::zip::ZipResult<platform::zip::ZipReader> openOwnPayload(
    const platform::Platform& platform);

// The bytes of the payload member `member` as the program carries them, never as the work folder
// holds them. Fails as openOwnPayload does, and with err::kFileNotFound when the payload has no
// such member.
platform::zip::ZipResult<std::string> readOwnPayload(const platform::Platform& platform,
                                                     std::string_view member);

// Whether bytes, read from the work folder's copy of member at path, are the program's own: ok;
// err::kInvalidData when they differ; or the error that kept the program's own copy from being
// read (err::kFileNotFound when the payload has no such member). path only names the file in
// the message.
platform::zip::ZipStatus checkShippedBytes(const platform::Platform& platform,
                                           std::string_view member, const std::string& path,
                                           const std::string& bytes);

// The bytes of the payload member `member` as they lie in the work folder, when they are still
// the ones the program carries. Any program of the user's can change the work folder between
// start-up and a step that runs with administrator rights, so such a step reads the file once
// through this call, which compares it byte for byte with the member of the program's own
// payload resource, and then works from the bytes returned, never from the folder again.
// Failures, with a message for the log that names the file and why: the file's read error
// (err::kFileNotFound when it is missing, ...); err::kInvalidData when its bytes are not the
// program's own; the resource's or the payload archive's error when the program's own copy
// cannot be read (err::kFileNotFound when the payload has no such member). Reads files and
// resources only; safe from any thread.
platform::zip::ZipResult<std::string> readShippedFile(const platform::Platform& platform,
                                                      const Workspace& workspace,
                                                      std::string_view member);
