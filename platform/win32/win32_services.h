#pragma once

#include <cstdint>
#include <memory>

#include "platform/services.h"

namespace platform {

// The service control manager of the local computer. Each failure carries GetLastError() of the
// call that failed, taken before any handle is closed.
class Win32Services : public Services {
public:
    Result<std::unique_ptr<ServiceManagerHandle>> openManager(uint32_t access) override;
};

}  // namespace platform
