#include "installer/settings/settings.h"

#include <charconv>
#include <cstdlib>

namespace {

class Overrides {
public:
    explicit Overrides(const std::function<std::optional<std::string>(const std::string&)>& lookup)
        : lookup_(lookup) {}

    void text(const char* name, std::string& target) const {
        if (auto value = lookup_(name)) {
            target = *value;
        }
    }

    void number(const char* name, uint32_t& target) const {
        auto value = lookup_(name);
        if (!value || value->empty()) {
            return;
        }
        uint32_t parsed = 0;
        const char* end = value->data() + value->size();
        auto [ptr, ec] = std::from_chars(value->data(), end, parsed);
        if (ec == std::errc() && ptr == end) {
            target = parsed;
        }
    }

    // Five printable ASCII characters after an implied zero byte.
    void restartOrder(const char* name, std::string& target) const {
        std::string order;
        printable(name, 5, order);
        if (!order.empty()) {
            target = std::string(1, '\0') + order;
        }
    }

    // Exactly length printable ASCII characters.
    void printable(const char* name, size_t length, std::string& target) const {
        auto value = lookup_(name);
        if (!value || value->size() != length) {
            return;
        }
        for (unsigned char c : *value) {
            if (c < 0x20 || c > 0x7E) {
                return;
            }
        }
        target = *value;
    }

private:
    const std::function<std::optional<std::string>(const std::string&)>& lookup_;
};

}  // namespace

Settings Settings::fromEnvironment(
    const std::function<std::optional<std::string>(const std::string&)>& lookup) {
    Settings s;
    const Overrides o(lookup);
    o.text("VELMORA_HUB_URL", s.hubBaseUrl);
    o.text("VELMORA_HUB_USER", s.hubUser);
    o.text("VELMORA_HUB_PASSWORD", s.hubPassword);
    o.text("VELMORA_CABINET_URL", s.cabinetBaseUrl);
    o.text("VELMORA_CABINET_CREDENTIAL", s.cabinetCredential);
    o.text("VELMORA_CABINET_SITE", s.cabinetSite);
    o.text("VELMORA_HELP_SITE", s.helpSite);
    o.number("VELMORA_HTTP_CONNECT_TIMEOUT_MS", s.httpConnectTimeoutMs);
    o.number("VELMORA_HTTP_RECEIVE_TIMEOUT_MS", s.httpReceiveTimeoutMs);
    o.number("VELMORA_STATS_DRAIN_TIMEOUT_MS", s.statisticsDrainTimeoutMs);
    o.number("VELMORA_SERVICE_STOP_TIMEOUT_MS", s.serviceStopTimeoutMs);
    o.restartOrder("VELMORA_LOADER_RESTART", s.loaderRestart);
    o.number("VELMORA_LOADER_NAK_RESTARTS", s.loaderNakRestarts);
    o.printable("VELMORA_LINK_PASSWORD", 4, s.linkPassword);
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
