#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

// A file of a package: its package in the program's own payload and its member name there.
struct PackageMember {
    std::string_view package;
    std::string member;
};

// What Windows may load into a program started from a folder, found there beside it: libraries
// under any of their usual names, manifests, ".local" redirections and configuration files.
bool mayBeLoadedAsCode(std::string_view name);

// Removes, from folder itself (not from the folders below it), every entry that mayBeLoadedAsCode
// unless it is a file of a package byte for byte: ownerOf names the package member an entry would
// have to be (see checkInstalledProgram; an entry whose package cannot be read goes too). For a
// folder that somebody else may have filled before it became administrators' only: a program of
// the package started from it would load what they put beside it. Returns the paths removed; the
// first failure (listing, removing) with its code, when what is left may still hold such an
// entry.
platform::Result<std::vector<std::string>> removeForeignCode(
    const platform::Platform& platform, const std::string& folder,
    const std::function<PackageMember(const std::string& name)>& ownerOf);
