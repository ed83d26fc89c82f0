#pragma once

#include <cstdint>

namespace platform {

struct LocalTime {
    int year = 0;
    int month = 0;  // 1..12
    int day = 0;    // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

// Every wait of the system goes through here, so tests can run long waits in no time.
class Clock {
public:
    virtual ~Clock() = default;
    virtual LocalTime now() = 0;
    // Milliseconds since an arbitrary start; never goes back.
    virtual uint64_t monotonicMs() = 0;
    virtual void sleepMs(uint32_t ms) = 0;
};

}  // namespace platform
