#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nvbackup/error_tables.h"
#include "nvbackup/link_password.h"

namespace nvbackup {

// Settings the link reads but never changes itself.
struct MiscSettings {
    // Read time-out of every open in milliseconds (COM read constant, socket receive). 0 leaves
    // the choice to IdleReadWaitMs.
    uint32_t ReadTimeOut = 0;
    // How long one read waits for a byte when ReadTimeOut is 0. It has to be finite: the
    // answer reader treats a read that brings nothing as silence (ENQ, then failure).
    uint32_t IdleReadWaitMs = 1000;
    // Extended error texts of the fiscal drive instead of the protected tape.
    bool IsFNMode = false;
    std::string DeviceWord = "ЭКЛЗ";
};

// What the link keeps once for the whole program and shares between all TRegistrator objects:
// the packet number counter, the link password (set by the program from its configuration), the
// detail queries' parameter list, the error table.
// The program makes one; each test makes its own, so every test starts at packet 0x20.
class RegistUnit {
public:
    explicit RegistUnit(std::string logPath = {}) : LogPath(std::move(logPath)) {}

    // The packet number for the next request; the counter runs 0x20..0x70 and wraps to 0x20.
    uint8_t TakePacketNo();

    // Four printable ASCII characters; the exchange log shows "****" in their place.
    std::string Password = kDefaultLinkPassword;
    // Fields are converted from the ANSI to the OEM code page before they are sent.
    bool OEMConvert = true;
    // The second parameter list, used by the detail queries of SendCommand.
    std::vector<std::string> Params2;
    ErrorTable Errors;
    MiscSettings Misc;
    // The exchange log: the program's path with the extension ".log".
    std::string LogPath;

private:
    uint8_t packetNo_ = 0x20;
};

// The program's path with its extension replaced by ".log".
std::string ExchangeLogPath(const std::string& programPath);

}  // namespace nvbackup
