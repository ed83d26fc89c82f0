#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/platform.h"

// A program that an installation left on the disk, read and held (see Files::readAndHold) so that
// what was checked is what runs; or, when it must not be run with administrator rights, why not,
// in words for the log.
struct InstalledProgram {
    std::unique_ptr<platform::HeldFile> held;
    std::string refusal;

    bool trusted() const { return held != nullptr; }
};

// Checks the file at path before this program runs it elevated, or has it run at every logon
// with the highest rights. Anyone may make a folder at the drive root and put a program in it
// before the installer runs, so whoever made it, it is trusted only when its folder is one that
// nobody but administrators and the system can change (folderProtected, as the caller knows it:
// see isProtectedFolder, or its own Files::protectFolder) and its bytes are those of `member` of
// the package `package` in the program's own payload (not the work folder's copy). Reads files and
// resources only; safe from any thread.
InstalledProgram checkInstalledProgram(const platform::Platform& platform, const std::string& path,
                                       bool folderProtected, std::string_view package,
                                       std::string_view member);
