#pragma once

#include <optional>
#include <string>
#include <vector>

#include "installer/context/operation_context.h"
#include "installer/services/free_address_search.h"

// Finds addresses of the local /24 network that nobody uses, on the platform's network: an
// address in the ARP table is taken, and so is one that answers an ICMP echo within 3 seconds.
// The bridge install makes one for its search. Used on the install task's worker thread only.
//
// The local address is the setting netLocalAddress when it is set, else the system's. Under a
// test harness (setting underTestHarness) it probes nothing unless that setting is a loopback
// address (127.0.0.0/8): the search then logs why and answers false with the list empty.
class TNetManager : public FreeAddressSearch {
public:
    static constexpr uint32_t kEchoTimeoutMs = 3000;

    explicit TNetManager(const OperationContext& context);

    // The addresses of the ARP table's rows that are not invalid, in table order, as dotted text;
    // none when the table cannot be read or is empty.
    std::optional<std::vector<std::string>> arpAddresses();

    // Searches downwards from prefix + 254 to prefix + 0 for `wanted` consecutive free addresses
    // (addresses that are neither in the ARP table nor answer); a gap between two free addresses
    // starts the run again. Without an ARP table no address counts as free and nothing is probed.
    // When no run is found, prefix + 254, 253, ... are appended (wanted of them, at most down to
    // prefix + 0) after what was found, and the answer is false. No local address, or one
    // without ".": false, the list empty.
    bool findFreeAddresses(std::vector<std::string>& list, int wanted) override;

    // One echo to host; true when it answered within kEchoTimeoutMs. Errors count as no answer.
    bool isHostAlive(const std::string& host);

private:
    std::string localAddress() const;

    OperationContext context_;
};
