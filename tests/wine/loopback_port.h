#pragma once

#include <winsock2.h>

#include <cstdint>

namespace winetest {

// Binds the socket to 127.0.0.1 on a port the system picks and returns that port; 0 when it
// cannot be bound.
inline uint16_t bindLoopback(SOCKET socket) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        return 0;
    }
    int length = sizeof address;
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return 0;
    }
    return ntohs(address.sin_port);
}

}  // namespace winetest
