/*
 * Clock backed by Win32 local time, the tick counter and Sleep.
 */
#pragma once

#include "platform/clock.h"

namespace platform {

class Win32Clock : public Clock {
public:
    LocalTime now() override;
    uint64_t monotonicMs() override;
    void sleepMs(uint32_t ms) override;
};

}  // namespace platform
