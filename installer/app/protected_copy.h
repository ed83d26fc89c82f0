#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

// Where a program of the payload is started from, never from the work folder, which any program
// of the user's can change: a fresh folder "<Windows folder>\Temp\Velmora-<GUID>", made with the
// access only administrators can change (Files::createProtectedFolder), that holds the one file.
// Users may add to the Windows temp folder but neither rename nor delete what others made there;
// the GUID cannot be guessed, and anything already in the folder's place is refused. So nothing
// of anyone else's lies beside the program, where it would load a DLL from, or in its place.
// The folder stays after the run (the program may still be running): Windows empties its temp
// folder itself.
//
// Writes bytes there as fileName (one path part) and gives the file's path. Fails with
// err::kPathNotFound when Windows names no absolute Windows folder, with err::kInvalidName for a
// fileName that is not one part, or with the folder's or the file's error.
platform::Result<std::string> copyToProtectedFolder(const platform::Platform& platform,
                                                    std::string_view fileName,
                                                    const std::string& bytes);
