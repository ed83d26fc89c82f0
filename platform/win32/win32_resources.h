#pragma once

#include <string>

#include "platform/resources.h"

namespace platform {

// RCDATA resources of the program's own executable. A missing resource fails with the code
// FindResourceW gives (1813 when the program has no RCDATA at all, 1814 for another name).
class Win32Resources : public Resources {
public:
    Result<std::string> rcdata(const std::string& name) override;
};

}  // namespace platform
