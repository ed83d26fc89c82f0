#pragma once

#include <windows.h>

#include "platform/result.h"

namespace platform::win32 {

// The calling thread's last Windows error as a failure, for reporting the call that just failed.
inline Status lastError() {
    return failure(GetLastError());
}

}  // namespace platform::win32
