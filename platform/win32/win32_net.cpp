/*
 * Finds the machine's IPv4 address, reads the ARP cache and sends ICMP echo requests. Win32Net
 * owns a Winsock session, which the host-name lookup needs, and a Library whose Iphlpapi.dll entry
 * points are bound once at construction. Each call checks the entry points it needs first and
 * answers kNotSupported where they are missing. localAddress tries the host name's addresses
 * before the adapters' unicast addresses, skipping loopback in both. The table and adapter queries
 * grow their buffers and retry while Windows reports the buffer too small.
 */
#include "platform/win32/win32_net.h"

#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>
// The IP helper header needs the types above,
#include <iphlpapi.h>
// and the ICMP header those of the IP helper.
#include <icmpapi.h>

#include <algorithm>
#include <cstring>

#include "platform/win32/last_error.h"
#include "platform/win32/system_library.h"
#include "platform/win32/winsock_session.h"

namespace platform {

// Entry points of Iphlpapi.dll, resolved at run time: the library is optional on the systems the
// installer meets, and the installer must start without it.
struct Win32Net::Library {
    using GetIpNetTableFn = decltype(&::GetIpNetTable);
    using GetAdaptersAddressesFn = decltype(&::GetAdaptersAddresses);
    using IcmpCreateFileFn = decltype(&::IcmpCreateFile);
    using IcmpCloseHandleFn = decltype(&::IcmpCloseHandle);
    using IcmpSendEchoFn = decltype(&::IcmpSendEcho);

    // From the system folder only: a planted copy beside the program must never be loaded.
    Library() : module(win32::loadSystemLibrary(L"iphlpapi.dll")) {
        // An entry the library lacks stays null, as GetProcAddress returns null for it; callers
        // test the ones they use.
        if (module != nullptr) {
            getIpNetTable = resolve<GetIpNetTableFn>("GetIpNetTable");
            getAdaptersAddresses = resolve<GetAdaptersAddressesFn>("GetAdaptersAddresses");
            icmpCreateFile = resolve<IcmpCreateFileFn>("IcmpCreateFile");
            icmpCloseHandle = resolve<IcmpCloseHandleFn>("IcmpCloseHandle");
            icmpSendEcho = resolve<IcmpSendEchoFn>("IcmpSendEcho");
        }
    }
    ~Library() {
        if (module != nullptr) {
            FreeLibrary(module);
        }
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    template <class Fn>
    Fn resolve(const char* name) {
        // GetProcAddress returns a generic FARPROC; the entry's real type is the declared one.
        return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    }

    // A ping needs all three: create the handle, send, then close.
    bool hasIcmp() const { return icmpCreateFile && icmpCloseHandle && icmpSendEcho; }

    HMODULE module = nullptr;
    GetIpNetTableFn getIpNetTable = nullptr;
    GetAdaptersAddressesFn getAdaptersAddresses = nullptr;
    IcmpCreateFileFn icmpCreateFile = nullptr;
    IcmpCloseHandleFn icmpCloseHandle = nullptr;
    IcmpSendEchoFn icmpSendEcho = nullptr;
};

namespace {

bool isLoopback(const in_addr& address) {
    // s_addr is in network order; after ntohl the top byte is the first octet, so any 127.x.y.z
    // counts as loopback.
    return (ntohl(address.s_addr) >> 24) == 127;
}

std::string dotted(const in_addr& address) {
    char text[INET_ADDRSTRLEN] = {};
    return inet_ntop(AF_INET, const_cast<in_addr*>(&address), text, sizeof text) ? text : "";
}

// Returns the first non-loopback IPv4 address the computer's own name resolves to, or empty when
// the name or the lookup fails or only loopback comes back.
std::string addressOfHostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name) != 0) {
        return {};
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0) {
        return {};
    }
    std::string address;
    for (addrinfo* i = found; i != nullptr && address.empty(); i = i->ai_next) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(i->ai_addr);
        if (!isLoopback(in->sin_addr)) {
            address = dotted(in->sin_addr);
        }
    }
    freeaddrinfo(found);
    return address;
}

std::string addressOfAdapters(decltype(&::GetAdaptersAddresses) getAdaptersAddresses) {
    if (!getAdaptersAddresses) {
        return {};
    }
    const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    // On ERROR_BUFFER_OVERFLOW the call writes the needed size into size, and the next attempt
    // allocates that much; after three overflows the function gives up with empty.
    ULONG size = 16 * 1024;
    std::vector<uint64_t> buffer;  // 8-byte aligned for the adapter records
    ULONG result = ERROR_BUFFER_OVERFLOW;
    for (int attempt = 0; attempt < 3 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
        // size / 8 + 1 words always cover size bytes: 16384 bytes give 2049 words, 16392 bytes.
        buffer.assign(size / sizeof(uint64_t) + 1, 0);
        result = getAdaptersAddresses(
            AF_INET, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    }
    if (result != NO_ERROR) {
        return {};
    }
    for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter != nullptr;
         adapter = adapter->Next) {
        // Adapters that are down and the loopback interface are skipped; the first non-loopback
        // IPv4 unicast address of the first remaining adapter wins.
        if (adapter->OperStatus != IfOperStatusUp || adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK) {
            continue;
        }
        for (auto* unicast = adapter->FirstUnicastAddress; unicast != nullptr;
             unicast = unicast->Next) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(unicast->Address.lpSockaddr);
            if (in != nullptr && in->sin_family == AF_INET && !isLoopback(in->sin_addr)) {
                return dotted(in->sin_addr);
            }
        }
    }
    return {};
}

// IP_STATUS values with which IcmpSendEcho reports that no echo reply came back.
bool isNoReply(DWORD code) {
    // ping reports these as an unanswered reply rather than as a failure.
    return code >= IP_STATUS_BASE && code <= IP_GENERAL_FAILURE;
}

}  // namespace

Win32Net::Win32Net()
    : winsock_(std::make_unique<win32::WinsockSession>()), library_(std::make_unique<Library>()) {}

Win32Net::~Win32Net() = default;

std::string Win32Net::localAddress() {
    // Without a working Winsock session only the adapters are asked.
    std::string address = winsock_->ok() ? addressOfHostName() : std::string();
    return address.empty() ? addressOfAdapters(library_->getAdaptersAddresses) : address;
}

Result<std::vector<ArpRow>> Win32Net::arpTable() {
    if (!library_->getIpNetTable) {
        return failure(err::kNotSupported);
    }
    std::vector<uint32_t> buffer;  // MIB_IPNETTABLE holds 32-bit members only
    ULONG size = 0;
    // The call without a buffer reports the needed size through size with
    // ERROR_INSUFFICIENT_BUFFER.
    DWORD result = library_->getIpNetTable(nullptr, &size, FALSE);
    // The table may grow between the size query and the call; ask again a few times.
    for (int attempt = 0; attempt < 4 && result == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
        buffer.assign(size / sizeof(uint32_t) + 1, 0);
        result =
            library_->getIpNetTable(reinterpret_cast<MIB_IPNETTABLE*>(buffer.data()), &size, FALSE);
    }
    std::vector<ArpRow> rows;
    // NO_ERROR with no buffer means the sizing call itself succeeded, leaving no table to read;
    // both cases give no rows.
    if (result == ERROR_NO_DATA || (result == NO_ERROR && buffer.empty())) {
        return rows;
    }
    if (result != NO_ERROR) {
        return failure(result);
    }
    const auto* table = reinterpret_cast<const MIB_IPNETTABLE*>(buffer.data());
    // The count is capped at the rows the buffer can hold, so a larger dwNumEntries never reads
    // past it.
    const size_t capacity =
        (buffer.size() * sizeof(uint32_t) - offsetof(MIB_IPNETTABLE, table)) / sizeof(MIB_IPNETROW);
    const size_t count = std::min<size_t>(table->dwNumEntries, capacity);
    for (size_t i = 0; i < count; ++i) {
        const MIB_IPNETROW& in = table->table[i];
        ArpRow row;
        row.interfaceIndex = in.dwIndex;
        // Capped at MAXLEN_PHYSADDR, the size of bPhysAddr.
        row.physicalLength = std::min<DWORD>(in.dwPhysAddrLen, MAXLEN_PHYSADDR);
        std::memcpy(row.physical.data(), in.bPhysAddr, row.physical.size());
        row.address = in.dwAddr;
        row.type = in.dwType;
        rows.push_back(row);
    }
    return rows;
}

Result<PingReply> Win32Net::ping(const std::string& address, uint32_t timeoutMs) {
    if (!library_->hasIcmp()) {
        return failure(err::kNotSupported);
    }
    in_addr target{};
    if (inet_pton(AF_INET, address.c_str(), &target) != 1) {
        return failure(err::kInvalidParameter);
    }
    HANDLE icmp = library_->icmpCreateFile();
    if (icmp == INVALID_HANDLE_VALUE) {
        return win32::lastError();
    }
    char payload[32];
    std::memset(payload, 'E', sizeof payload);
    // Room for the reply record, the echoed payload and an ICMP error message.
    std::vector<uint32_t> reply((sizeof(ICMP_ECHO_REPLY) + sizeof payload + 8 + 64) / 4 + 1);
    const DWORD replySize = static_cast<DWORD>(reply.size() * sizeof(uint32_t));
    DWORD count = library_->icmpSendEcho(icmp, target.s_addr, payload, sizeof payload, nullptr,
                                         reply.data(), replySize, timeoutMs);
    // Read before IcmpCloseHandle, which may change the thread's last error.
    const DWORD error = count == 0 ? GetLastError() : 0;
    library_->icmpCloseHandle(icmp);

    PingReply outcome;
    if (count == 0) {
        if (isNoReply(error)) {
            return outcome;
        }
        return failure(error);
    }
    const auto* echo = reinterpret_cast<const ICMP_ECHO_REPLY*>(reply.data());
    // Only a successful reply from the target itself counts; an ICMP error from a router on the
    // way leaves answered false and the round trip at 0.
    outcome.answered = echo->Status == IP_SUCCESS && echo->Address == target.s_addr;
    outcome.roundTripMs = outcome.answered ? echo->RoundTripTime : 0;
    return outcome;
}

}  // namespace platform
