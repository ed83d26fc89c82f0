/*
 * Keeps the identity of the bridge's install folder under HKLM once that folder is made
 * administrators' only. A folder is later accepted as protected when that record still matches it,
 * or when its access says only administrators can change it.
 */
#include "installer/services/protected_folder.h"

#include "installer/context/bridge_places.h"

platform::Status recordProtectedFolder(const platform::Platform& platform) {
    auto identity = platform.files().identity(bridgeInstallFolder(platform));
    if (!identity) {
        return identity.status();
    }
    auto key = platform.registry().openKey(platform::RegRoot::LocalMachine, kInstallerKey,
                                           platform::RegAccess::Full, true);
    if (!key) {
        return key.status();
    }
    // The identity is stored as a string, which recorded compares as text.
    return key.value()->writeString(kProtectedFolderValue, *identity);
}

namespace {

// Whether the record names folder as it is now.
bool recorded(const platform::Platform& platform, const std::string& folder) {
    auto key = platform.registry().openKey(platform::RegRoot::LocalMachine, kInstallerKey,
                                           platform::RegAccess::Read, false);
    if (!key) {
        return false;
    }
    auto value = key.value()->readValue(kProtectedFolderValue);
    auto identity = platform.files().identity(folder);
    // A missing or non-string value, or an identity that cannot be read, means the folder is not
    // recorded.
    return value && value->isString() && identity && value->text() == *identity;
}

}  // namespace

bool isProtectedFolder(const platform::Platform& platform, const std::string& folder) {
    if (isBridgeInstallFolder(platform, folder) && recorded(platform, folder)) {
        return true;
    }
    auto only = platform.files().onlyAdministratorsCanChange(folder);
    // An access that cannot be read counts as not protected.
    return only && *only;
}
