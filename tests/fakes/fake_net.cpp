/*
 * Serves FakeNet's public fields as the network: arpTable counts each read and returns the
 * configured table, or kNotSupported when it is unset; ping records the address and time-out
 * before choosing its reply from the failing and answering sets.
 */
#include "tests/fakes/fake_net.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace fakes {

platform::ArpRow FakeNet::row(const std::string& dotted, uint32_t type) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    // Parts that do not parse stay 0, so "10.0.1" yields 10.0.1.0.
    std::sscanf(dotted.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
    // The address in network byte order: its bytes in memory are the numbers in text order.
    const std::array<uint8_t, 4> bytes = {static_cast<uint8_t>(a), static_cast<uint8_t>(b),
                                          static_cast<uint8_t>(c), static_cast<uint8_t>(d)};
    platform::ArpRow result;
    std::memcpy(&result.address, bytes.data(), bytes.size());
    result.physicalLength = 6;
    result.type = type;
    return result;
}

platform::Result<std::vector<platform::ArpRow>> FakeNet::arpTable() {
    ++arpReads;
    if (!arp) {
        return platform::failure(platform::err::kNotSupported);
    }
    return *arp;
}

platform::Result<platform::PingReply> FakeNet::ping(const std::string& address,
                                                    uint32_t timeoutMs) {
    pinged.push_back(address);
    timeouts.push_back(timeoutMs);
    if (address.rfind("127.", 0) != 0) {
        outsideLoopback.push_back(address);
    }
    // failing is checked before answering, so an address in both fails.
    if (failing.count(address) != 0) {
        return platform::failure(platform::err::kTimeout);
    }
    platform::PingReply reply;
    reply.answered = answering.count(address) != 0;
    return reply;
}

}  // namespace fakes
