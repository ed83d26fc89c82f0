#pragma once

#include <cstdint>
#include <string>

#include "installer/context/os_info.h"

// What the run tells the statistics hub with every step: the step, the exit code so far, the
// Windows version once validated, the printer once identified. One record per run, kept by
// RunState.
struct Statistics {
    uint32_t stepCode = 0;
    uint32_t exitCode = 0;
    osInfo_t os;                  // zero and empty until the validation has copied its record
    std::string modelName;        // empty until a printer has been identified
    std::string firmwareVersion;  // "565.1.0"; empty until a printer has been identified
};

// Sends the statistics message of one step. Called by RunState::reportStep under its lock, in the
// thread that reports the step, with the record as it stands after the step; it must not call
// back into RunState. Sending never fails towards its caller: a message that cannot be sent is
// logged and dropped by the sender.
class StatisticsSender {
public:
    virtual ~StatisticsSender() = default;
    virtual void sendStat(const Statistics& record) = 0;
};
