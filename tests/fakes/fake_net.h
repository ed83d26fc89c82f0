#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/net.h"

namespace fakes {

// A network that exists only in memory: a local address, an ARP table (or none, as when the
// library or its entry is missing) and the hosts that answer an echo. Sends nothing anywhere and
// never waits. Every echo is recorded with its time-out; an echo to an address outside
// 127.0.0.0/8 is recorded in outsideLoopback as well, so a test can show that none was asked for.
class FakeNet : public platform::Net {
public:
    std::string local;
    // None: the ARP table cannot be read (err::kNotSupported).
    std::optional<std::vector<platform::ArpRow>> arp = std::vector<platform::ArpRow>{};
    std::set<std::string> answering;
    // Hosts whose echo fails with an error instead of an answer.
    std::set<std::string> failing;

    std::vector<std::string> pinged;
    std::vector<uint32_t> timeouts;
    std::vector<std::string> outsideLoopback;
    int arpReads = 0;

    // A row for a dotted address of the given type (1 other, 2 invalid, 3 dynamic, 4 static).
    static platform::ArpRow row(const std::string& dotted, uint32_t type = 3);

    std::string localAddress() override { return local; }
    platform::Result<std::vector<platform::ArpRow>> arpTable() override;
    platform::Result<platform::PingReply> ping(const std::string& address,
                                               uint32_t timeoutMs) override;
};

}  // namespace fakes
