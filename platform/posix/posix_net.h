#pragma once

#include <string>
#include <vector>

#include "platform/net.h"

namespace platform {

// The local address from the interfaces that are up. There is no ARP table or ICMP echo here:
// both answer err::kNotSupported, since only the Windows build searches the network.
class PosixNet : public Net {
public:
    std::string localAddress() override;
    Result<std::vector<ArpRow>> arpTable() override;
    Result<PingReply> ping(const std::string& address, uint32_t timeoutMs) override;
};

}  // namespace platform
