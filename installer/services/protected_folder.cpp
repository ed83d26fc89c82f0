#include "installer/services/protected_folder.h"

namespace {

// The path as Windows compares it: one separator kind, none repeated or trailing, ASCII letters
// in one case.
std::string comparable(const std::string& path) {
    std::string key;
    for (char c : path) {
        c = c == '/' ? '\\' : c;
        if (c == '\\' && !key.empty() && key.back() == '\\') {
            continue;
        }
        key += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    while (key.size() > 3 && key.back() == '\\') {
        key.pop_back();
    }
    return key;
}

}  // namespace

platform::Status recordProtectedFolder(const platform::Platform& platform,
                                       const std::string& folder) {
    auto identity = platform.files().identity(folder);
    if (!identity) {
        return identity.status();
    }
    auto key = platform.registry().openKey(platform::RegRoot::LocalMachine, kInstallerKey,
                                           platform::RegAccess::Full, true);
    if (!key) {
        return key.status();
    }
    return key.value()->writeString(kProtectedFolderValue, *identity + "|" + folder);
}

bool isProtectedFolder(const platform::Platform& platform, const std::string& folder) {
    if (auto key = platform.registry().openKey(platform::RegRoot::LocalMachine, kInstallerKey,
                                               platform::RegAccess::Read, false)) {
        auto value = key.value()->readValue(kProtectedFolderValue);
        auto identity = platform.files().identity(folder);
        if (value && value->isString() && identity &&
            comparable(value->text()) == comparable(*identity + "|" + folder)) {
            return true;
        }
    }
    auto only = platform.files().onlyAdministratorsCanChange(folder);
    return only && *only;
}
