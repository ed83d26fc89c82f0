#include "installer/cloud/install_uuid.h"

#include <cctype>

namespace {

constexpr const char* kKey = "Software\\Velmora";
constexpr const char* kValue = "uuid";

}  // namespace

bool isInstallUuid(const std::string& text) {
    if (text.size() != 36) {
        return false;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') {
                return false;
            }
        } else if (!std::isdigit(c) && !(c >= 'A' && c <= 'F')) {
            return false;
        }
    }
    return true;
}

std::string getInstallUuid(platform::Registry& registry, platform::System& system) {
    auto key =
        registry.openKey(platform::RegRoot::CurrentUser, kKey, platform::RegAccess::Full, true);
    if (!key) {
        return {};
    }
    auto value = (*key)->readValue(kValue);
    if (value && value->isString() && isInstallUuid(value->text())) {
        return value->text();
    }
    // A value of another type or form is replaced below, like a missing one; one that cannot be
    // read is left alone.
    if (!value && !platform::isNotFound(value.code())) {
        return {};
    }
    std::string guid = system.newGuid();
    if (guid.size() >= 2 && guid.front() == '{' && guid.back() == '}') {
        guid = guid.substr(1, guid.size() - 2);
    }
    if (!isInstallUuid(guid)) {
        return {};  // nothing stored: the next run tries again
    }
    // Kept even when it cannot be stored: this report still carries an identifier.
    (void)(*key)->writeString(kValue, guid);
    return guid;
}
