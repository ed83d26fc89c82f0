#include "installer/cloud/install_uuid.h"

namespace {

constexpr const char* kKey = "Software\\Velmora";
constexpr const char* kValue = "uuid";

}  // namespace

std::string getInstallUuid(platform::Registry& registry, platform::System& system) {
    auto key =
        registry.openKey(platform::RegRoot::CurrentUser, kKey, platform::RegAccess::Full, true);
    if (!key) {
        return {};
    }
    auto value = (*key)->readValue(kValue);
    if (value) {
        return value->isString() ? value->text() : std::string();
    }
    if (!platform::isNotFound(value.code())) {
        return {};
    }
    std::string guid = system.newGuid();
    if (guid.size() >= 2 && guid.front() == '{' && guid.back() == '}') {
        guid = guid.substr(1, guid.size() - 2);
    }
    // Kept even when it cannot be stored: this report still carries an identifier.
    (void)(*key)->writeString(kValue, guid);
    return guid;
}
