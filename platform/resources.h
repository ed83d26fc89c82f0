#pragma once

#include <string>

#include "platform/result.h"

namespace platform {

// Resources built into the running program.
class Resources {
public:
    virtual ~Resources() = default;
    // The bytes of the RCDATA resource with this name.
    virtual Result<std::string> rcdata(const std::string& name) = 0;
};

}  // namespace platform
