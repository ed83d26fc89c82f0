#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/net.h"

namespace platform {

namespace win32 {
class WinsockSession;
}

// The local network as Windows sees it. "Iphlpapi.dll" is loaded when the object is made and
// released with it; the ARP table (GetIpNetTable) and the ICMP echo (IcmpCreateFile,
// IcmpSendEcho) answer err::kNotSupported when the library or the entry is missing. Several
// objects may live at once.
//
// localAddress: the first non-loopback IPv4 address of the host name, else of an adapter that is
// up; empty when there is none. arpTable: every row, in the system's order (an empty table is no
// error). ping: answered with the round trip when the address itself replied; not answered, and
// no error, when no reply came within timeoutMs or the address is unreachable; a refused echo is
// the system's error code.
class Win32Net : public Net {
public:
    Win32Net();
    ~Win32Net() override;
    std::string localAddress() override;
    Result<std::vector<ArpRow>> arpTable() override;
    Result<PingReply> ping(const std::string& address, uint32_t timeoutMs) override;

private:
    struct Library;

    std::unique_ptr<win32::WinsockSession> winsock_;
    std::unique_ptr<Library> library_;
};

}  // namespace platform
