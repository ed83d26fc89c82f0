/*
 * Builds Settings from compiled defaults and a name lookup. fromEnvironment makes one Overrides
 * helper over the lookup and the settings' rejected list, then hands each variable to the checker
 * its form needs. Every checker except text writes the target only when the value passes its
 * check; otherwise it appends a message and leaves the default. fromProcessEnvironment supplies a
 * lookup over the process environment. The calls run in a fixed order, so messages appear in that
 * order.
 */
#include "installer/settings/settings.h"

#include <charconv>
#include <cstdlib>
#include <vector>

namespace {

class Overrides {
public:
    // Keeps references to the lookup and the list, so it must not outlive the call that made it;
    // fromEnvironment keeps it local.
    Overrides(const std::function<std::optional<std::string>(const std::string&)>& lookup,
              std::vector<std::string>& rejected)
        : lookup_(lookup), rejected_(rejected) {}

    // Taken as given with no form check, so a text setting never produces a rejection.
    void text(const char* name, std::string& target) const {
        if (auto value = lookup_(name)) {
            target = *value;
        }
    }

    // No bounds: any value that fits in 32 bits, 0 included, replaces the default.
    void number(const char* name, uint32_t& target) const {
        if (auto parsed = parse(name, target)) {
            target = *parsed;
        }
    }

    // A time-out in milliseconds: 0 is refused, as WinHTTP and the waits read it as "for ever".
    void timeout(const char* name, uint32_t& target) const {
        // Passing target as current lets reject quote the default: "0" for the connect time-out
        // leaves 15000 and records "... the default 15000 stays".
        auto parsed = parse(name, target);
        if (parsed && *parsed == 0) {
            reject(name, "\"0\" is not a time-out (it would mean waiting for ever)", target);
        } else if (parsed) {
            target = *parsed;
        }
    }

    // A count of something that must exist at least once: 0 is refused.
    void atLeastOne(const char* name, uint32_t& target) const {
        auto parsed = parse(name, target);
        if (parsed && *parsed == 0) {
            reject(name, "\"0\" is not allowed (at least 1)", target);
        } else if (parsed) {
            target = *parsed;
        }
    }

    // Five printable ASCII characters after an implied zero byte.
    void restartOrder(const char* name, std::string& target) const {
        std::string order;
        printable(name, 5, order);
        if (!order.empty()) {
            // For "ABCDE" the target becomes six bytes, a zero and then ABCDE; a refused or unset
            // value leaves order empty and the default untouched.
            target = std::string(1, '\0') + order;
        }
    }

    // Exactly length printable ASCII characters. The value never appears in the message: it may
    // be a credential.
    void printable(const char* name, size_t length, std::string& target) const {
        auto value = lookup_(name);
        if (!value || value->empty()) {
            return;
        }
        // The size test is folded into fits first, so "abc" for a length of 4 fails on size alone,
        // whatever its characters.
        bool fits = value->size() == length;
        for (unsigned char c : *value) {
            fits = fits && c >= 0x20 && c <= 0x7E;
        }
        if (!fits) {
            rejected_.push_back(std::string(name) + " refused: not " + std::to_string(length) +
                                " printable ASCII characters; the default stays");
            return;
        }
        target = *value;
    }

    // Four decimal numbers 0-255 joined by ".", without leading zeros or blanks.
    void ipv4(const char* name, std::string& target) const {
        auto value = lookup_(name);
        if (!value || value->empty()) {
            return;
        }
        if (!isDottedIpv4(*value)) {
            rejected_.push_back(std::string(name) +
                                " refused: not an IPv4 address of four numbers 0-255; the "
                                "system's own address stays in use");
            return;
        }
        target = *value;
    }

    // Set by any value but "0".
    void flag(const char* name, bool& target) const {
        auto value = lookup_(name);
        if (value && !value->empty()) {
            // "0" clears the flag; any other non-empty value, "false" included, sets it.
            target = *value != "0";
        }
    }

private:
    static bool isDottedIpv4(const std::string& text) {
        int parts = 0;
        size_t start = 0;
        while (true) {
            const size_t dot = text.find('.', start);
            const std::string part =
                text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
            uint32_t number = 0;
            auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), number);
            if (part.empty() || part.size() > 3 || ec != std::errc() ||
                ptr != part.data() + part.size() || number > 255 ||
                (part.size() > 1 && part[0] == '0')) {
                return false;
            }
            ++parts;
            if (dot == std::string::npos) {
                // Only the last part checks the count, so "1.2.3" and a five-part address both
                // fail here.
                return parts == 4;
            }
            start = dot + 1;
        }
    }

    // The variable's number, or none when it is not set (or empty) or is not a decimal number
    // that fits, which is refused.
    std::optional<uint32_t> parse(const char* name, uint32_t current) const {
        auto value = lookup_(name);
        if (!value || value->empty()) {
            return std::nullopt;
        }
        uint32_t parsed = 0;
        const char* end = value->data() + value->size();
        // from_chars takes no sign or blank and reports values above 4294967295, so "-1", " 5",
        // "5x" and "4294967296" are all refused.
        auto [ptr, ec] = std::from_chars(value->data(), end, parsed);
        if (ec != std::errc() || ptr != end) {
            // The value is quoted here but never by printable or ipv4, whose values may be
            // credentials or addresses.
            reject(name, "\"" + *value + "\" is not a whole number", current);
            return std::nullopt;
        }
        return parsed;
    }

    void reject(const char* name, const std::string& why, uint32_t kept) const {
        rejected_.push_back(std::string(name) + " refused: " + why + "; the default " +
                            std::to_string(kept) + " stays");
    }

    const std::function<std::optional<std::string>(const std::string&)>& lookup_;
    std::vector<std::string>& rejected_;
};

}  // namespace

Settings Settings::fromEnvironment(
    const std::function<std::optional<std::string>(const std::string&)>& lookup) {
    Settings s;
    // o is const, yet its checkers still append, because rejected_ is a reference member.
    const Overrides o(lookup, s.rejected);
    o.text("VELMORA_HUB_URL", s.hubBaseUrl);
    o.text("VELMORA_HUB_USER", s.hubUser);
    o.text("VELMORA_HUB_PASSWORD", s.hubPassword);
    o.text("VELMORA_CABINET_URL", s.cabinetBaseUrl);
    o.text("VELMORA_CABINET_CREDENTIAL", s.cabinetCredential);
    o.text("VELMORA_CABINET_SITE", s.cabinetSite);
    o.text("VELMORA_HELP_SITE", s.helpSite);
    o.timeout("VELMORA_HTTP_CONNECT_TIMEOUT_MS", s.httpConnectTimeoutMs);
    o.timeout("VELMORA_HTTP_RECEIVE_TIMEOUT_MS", s.httpReceiveTimeoutMs);
    o.timeout("VELMORA_HTTP_DEADLINE_MS", s.httpDeadlineMs);
    o.timeout("VELMORA_SERVICE_STOP_TIMEOUT_MS", s.serviceStopTimeoutMs);
    o.timeout("VELMORA_CHECK_TIMEOUT_MS", s.checkAnswerTimeoutMs);
    o.timeout("VELMORA_STATS_DRAIN_TIMEOUT_MS", s.statisticsDrainTimeoutMs);
    o.timeout("VELMORA_BRIDGE_INSTALL_TIMEOUT_MS", s.bridgeInstallScriptTimeoutMs);
    o.timeout("VELMORA_BRIDGE_NET_STOP_TIMEOUT_MS", s.bridgeNetStopTimeoutMs);
    o.timeout("VELMORA_BRIDGE_SERBOX_TIMEOUT_MS", s.bridgeSerboxTimeoutMs);
    o.timeout("VELMORA_BRIDGE_SETUPC_WAIT_MS", s.bridgeSetupcWaitMs);
    o.timeout("VELMORA_AGENT_TASK_DELETE_TIMEOUT_MS", s.agentTaskDeleteTimeoutMs);
    o.restartOrder("VELMORA_LOADER_RESTART", s.loaderRestart);
    o.number("VELMORA_LOADER_NAK_RESTARTS", s.loaderNakRestarts);
    o.number("VELMORA_LOADER_SILENT_RESTARTS", s.loaderSilentRestarts);
    o.number("VELMORA_LOADER_ERASE_LIMIT_MS", s.loaderEraseLimitMs);
    o.number("VELMORA_LOADER_QUIET_MS", s.loaderQuietMs);
    o.number("VELMORA_FIRMWARE_RETURN_MS", s.firmwareReturnMs);
    o.printable("VELMORA_LINK_PASSWORD", 4, s.linkPassword);
    o.number("VELMORA_STARTUP_ONLY", s.startupOnly);
    o.ipv4("VELMORA_NET_LOCAL_ADDRESS", s.netLocalAddress);
    o.flag("VELMORA_TEST_HARNESS", s.underTestHarness);
    // Goes through atLeastOne, so "0" is refused and the default worker count stays.
    o.atLeastOne("VELMORA_SCAN_WORKERS", s.scanWorkers);
    return s;
}

Settings Settings::fromProcessEnvironment() {
    return fromEnvironment([](const std::string& name) -> std::optional<std::string> {
        // Values are ASCII URLs, names and numbers, so the narrow environment is enough.
        if (const char* value = std::getenv(name.c_str())) {
            return std::string(value);
        }
        return std::nullopt;
    });
}
