/*
 * Hands out request packet numbers in turn and derives the exchange log's path from the program's
 * path.
 */
#include "nvbackup/regist_unit.h"

namespace nvbackup {

uint8_t RegistUnit::TakePacketNo() {
    uint8_t taken = packetNo_;
    packetNo_ = packetNo_ >= 0x70 ? 0x20 : static_cast<uint8_t>(packetNo_ + 1);
    return taken;
}

std::string ExchangeLogPath(const std::string& programPath) {
    size_t name = programPath.find_last_of("\\/");
    size_t dot = programPath.find_last_of('.');
    // A dot before the last separator belongs to a folder, so "C:\a.b\prog" becomes
    // "C:\a.b\prog.log".
    if (dot == std::string::npos || (name != std::string::npos && dot < name)) {
        return programPath + ".log";
    }
    return programPath.substr(0, dot) + ".log";
}

}  // namespace nvbackup
