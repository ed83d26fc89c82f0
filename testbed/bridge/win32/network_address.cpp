/*
 * Picks one IPv4 address to give out as this machine's. It reads the Windows adapter list and
 * takes the first unicast address of the first adapter that is up, preferring any adapter that is
 * not loopback.
 */
#include "testbed/bridge/win32/network_address.h"

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
// clang-format on

#include <cstdio>
#include <vector>

namespace bridge {

namespace {

std::string dotted(const sockaddr* address) {
    const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(address);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&ipv4->sin_addr);
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}

}  // namespace

std::string localNetworkAddress() {
    ULONG size = 16 * 1024;
    std::vector<unsigned char> buffer;
    ULONG result = ERROR_BUFFER_OVERFLOW;
    // On ERROR_BUFFER_OVERFLOW the call sets size to what it needs, so the next attempt
    // reallocates to that size. After four attempts, any other result falls through to the
    // fallback.
    for (int attempt = 0; attempt < 4 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.assign(size, 0);
        result = GetAdaptersAddresses(
            AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
            nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    }
    std::string loopback;
    if (result == NO_ERROR) {
        for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
             adapter != nullptr; adapter = adapter->Next) {
            if (adapter->OperStatus != IfOperStatusUp || adapter->FirstUnicastAddress == nullptr) {
                continue;
            }
            const std::string address = dotted(adapter->FirstUnicastAddress->Address.lpSockaddr);
            if (adapter->IfType != IF_TYPE_SOFTWARE_LOOPBACK) {
                return address;
            }
            // A loopback address is kept only until a non-loopback one turns up. With several
            // loopbacks, the last one wins.
            loopback = address;
        }
    }
    return loopback.empty() ? std::string("127.0.0.1") : loopback;
}

}  // namespace bridge
