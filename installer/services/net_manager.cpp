/*
 * Looks for unused addresses of the local /24 network. Valid ARP rows mark addresses as taken, and
 * an answered ICMP echo marks one as alive. The search walks the last octet downward, collecting a
 * run of consecutive free addresses. The local address, and so the prefix, comes from the settings
 * or the system.
 */
#include "installer/services/net_manager.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace {

// ARP rows of this type are left out of the taken addresses.
constexpr uint32_t kInvalidArpEntry = 2;

std::string dotted(uint32_t networkOrder) {
    std::array<uint8_t, 4> bytes{};
    std::memcpy(bytes.data(), &networkOrder, bytes.size());
    return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." +
           std::to_string(bytes[2]) + "." + std::to_string(bytes[3]);
}

bool isLoopback(const std::string& address) {
    return address.rfind("127.", 0) == 0;
}

}  // namespace

TNetManager::TNetManager(const OperationContext& context) : context_(context) {}

std::optional<std::vector<std::string>> TNetManager::arpAddresses() {
    auto table = context_.platform().net().arpTable();
    if (!table || table.value().empty()) {
        return std::nullopt;
    }
    std::vector<std::string> addresses;
    for (const platform::ArpRow& row : table.value()) {
        if (row.type != kInvalidArpEntry) {
            addresses.push_back(dotted(row.address));
        }
    }
    return addresses;
}

bool TNetManager::isHostAlive(const std::string& host) {
    auto reply = context_.platform().net().ping(host, kEchoTimeoutMs);
    return reply && reply.value().answered;
}

std::string TNetManager::localAddress() const {
    const std::string& configured = context_.settings().netLocalAddress;
    return configured.empty() ? context_.platform().net().localAddress() : configured;
}

bool TNetManager::findFreeAddresses(std::vector<std::string>& list, int wanted) {
    if (wanted <= 0) {
        return false;
    }
    list.clear();
    // This is checked before anything is probed, so a harness given a non-loopback address sends
    // no echoes.
    if (context_.settings().underTestHarness && !isLoopback(context_.settings().netLocalAddress)) {
        context_.Log(
            "Поиск свободных адресов не выполнен: под тестовым окружением (VELMORA_TEST_HARNESS) "
            "нужен адрес из 127.0.0.0/8 в VELMORA_NET_LOCAL_ADDRESS");
        return false;
    }
    const std::string local = localAddress();
    const size_t lastDot = local.rfind('.');
    if (lastDot == std::string::npos) {
        return false;
    }
    const std::string prefix = local.substr(0, lastDot + 1);
    const auto arp = arpAddresses();
    const size_t count = static_cast<size_t>(wanted);
    int lastFound = 0;
    for (int n = 254; n >= 0 && list.size() != count; --n) {
        const std::string host = prefix + std::to_string(n);
        // Without an ARP table every host is skipped here, so nothing is probed and the fallback
        // below runs.
        if (!arp || std::find(arp->begin(), arp->end(), host) != arp->end() || isHostAlive(host)) {
            continue;
        }
        // With free addresses at 254, 253 and then 250, 253 - 250 = 3, so the run restarts as
        // [250].
        if (!list.empty() && lastFound > 0 && lastFound - n > 1) {
            list.clear();  // the run of consecutive free addresses is broken
        }
        list.push_back(host);
        lastFound = n;
    }
    const bool found = list.size() == count;
    if (!found) {
        // Wanted 3 appends prefix + 254, 253 and 252; n >= 0 caps the appended addresses at 255.
        for (int n = 254; n >= 0 && n > 254 - wanted; --n) {
            list.push_back(prefix + std::to_string(n));
        }
    }
    return found;
}
