#pragma once

#include <cstdint>

namespace platform::win32 {

// WinSock 2.2 started for the life of the object (WSAStartup / WSACleanup); sessions nest.
class WinsockSession {
public:
    WinsockSession();
    ~WinsockSession();
    WinsockSession(const WinsockSession&) = delete;
    WinsockSession& operator=(const WinsockSession&) = delete;

    bool ok() const { return error_ == 0; }
    // The WSAStartup error, 0 when started.
    uint32_t error() const { return error_; }

private:
    uint32_t error_ = 0;
};

}  // namespace platform::win32
