/*
 * Finds the first IPv4 address on an interface that is up and not loopback. It returns an empty
 * string when no such address is found or the interface list cannot be read. The ARP table and
 * ping always fail as not supported.
 */
#include "platform/posix/posix_net.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace platform {

std::string PosixNet::localAddress() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return {};
    }
    std::string address;
    for (ifaddrs* i = list; i != nullptr && address.empty(); i = i->ifa_next) {
        if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET ||
            (i->ifa_flags & IFF_UP) == 0 || (i->ifa_flags & IFF_LOOPBACK) != 0) {
            continue;
        }
        const auto* in = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
        // Any 127.x.x.x address is skipped as well, even on an interface not flagged as loopback.
        if ((ntohl(in->sin_addr.s_addr) >> 24) == 127) {
            continue;
        }
        char text[INET_ADDRSTRLEN] = {};
        if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr) {
            address = text;
        }
    }
    ::freeifaddrs(list);
    return address;
}

Result<std::vector<ArpRow>> PosixNet::arpTable() {
    return failure(err::kNotSupported);
}

Result<PingReply> PosixNet::ping(const std::string&, uint32_t) {
    return failure(err::kNotSupported);
}

}  // namespace platform
