#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/result.h"

namespace platform {

// MIB_IPNETROW.
struct ArpRow {
    uint32_t interfaceIndex = 0;
    uint32_t physicalLength = 0;
    std::array<uint8_t, 8> physical{};
    uint32_t address = 0;  // IPv4, network byte order
    uint32_t type = 0;     // 1 other, 2 invalid, 3 dynamic, 4 static
};

struct PingReply {
    bool answered = false;
    uint32_t roundTripMs = 0;
};

class Net {
public:
    virtual ~Net() = default;
    // The local IPv4 address as dotted text, empty when there is none.
    virtual std::string localAddress() = 0;
    // The ARP table; err::kNotSupported when the library or its entry is missing.
    virtual Result<std::vector<ArpRow>> arpTable() = 0;
    // One ICMP echo to a dotted IPv4 address.
    virtual Result<PingReply> ping(const std::string& address, uint32_t timeoutMs) = 0;
};

}  // namespace platform
