/*
 * Starts WinSock 2.2 when built, keeps the startup error, and calls WSACleanup only after a
 * successful start.
 */
#include "platform/win32/winsock_session.h"

#include <winsock2.h>

namespace platform::win32 {

WinsockSession::WinsockSession() {
    WSADATA data{};
    error_ = static_cast<uint32_t>(WSAStartup(MAKEWORD(2, 2), &data));
}

WinsockSession::~WinsockSession() {
    if (error_ == 0) {
        WSACleanup();
    }
}

}  // namespace platform::win32
