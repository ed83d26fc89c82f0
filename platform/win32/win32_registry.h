#pragma once

#include <memory>
#include <string>

#include "platform/registry.h"

namespace platform {

// The Windows registry in the process's own view (a 32-bit program on 64-bit Windows sees the
// 32-bit view). Read access is KEY_READ, full access KEY_ALL_ACCESS. Every failure carries the
// LSTATUS of the call that failed; a missing key or value is err::kFileNotFound.
//
// Values read back: REG_SZ and REG_EXPAND_SZ as UTF-8 without the terminating zero, REG_MULTI_SZ
// as UTF-8 with its zero separators kept, every other type as the raw bytes stored.
class Win32Registry : public Registry {
public:
    Result<std::unique_ptr<RegistryKey>> openKey(RegRoot root, const std::string& path,
                                                 RegAccess access, bool create) override;
    // An empty path is refused with err::kInvalidParameter instead of emptying the whole root.
    Status deleteTree(RegRoot root, const std::string& path) override;
};

}  // namespace platform
