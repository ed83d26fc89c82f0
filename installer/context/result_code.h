#pragma once

#include <cstdint>

// What the last operation of the run came to, as the window's result code holds it; 0 is
// success. The window's code may also hold a Windows error code left by start-up, which is why it
// is stored as a plain number (see RunState).
enum class ResultCode : uint32_t {
    Success = 0,
    WindowsUnsuitable = 1,  // Windows too old, or a required registry repair failed
    FirmwareFailed = 2,     // the printer was lost before the update, or the update failed
    BridgeFailed = 4,       // installing the bridge service failed, or it does not deliver
    PrinterNotFound = 7,
    AgentFailed = 9,
    UnexpectedState = 254,  // the wizard reached a state it does not expect
};

inline constexpr uint32_t code(ResultCode result) {
    return static_cast<uint32_t>(result);
}
