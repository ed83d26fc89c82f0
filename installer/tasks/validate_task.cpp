/*
 * Checks the computer's Windows and repairs two remote-access service keys as the first page's
 * task. Run does the check only while the run's result code is 0, and the repair only while it is
 * still 0 afterwards, so an earlier failure or an unsuitable Windows skips what follows.
 * checkWindows fills the task's osInfo_t from the platform's version and the registry's edition
 * and release id, builds the readable name with windowsName, and hands the record to the run state
 * for later statistics messages.
 */
#include "installer/tasks/validate_task.h"

#include <array>

namespace {

// The key whose EditionID and ReleaseId values checkWindows reads.
constexpr const char* kVersionKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
constexpr const char* kSplitValue = "SvcHostSplitDisable";

struct ServiceKey {
    const char* path;
    const char* logText;
};

constexpr std::array<ServiceKey, 2> kRemoteAccessKeys = {{
    {"SYSTEM\\CurrentControlSet\\Services\\RasMan", "Перезапись RasMan"},
    {"SYSTEM\\CurrentControlSet\\Services\\RemoteAccess", "Перезапись RemoteAccess"},
}};

// A string value's text; empty when it is missing, unreadable or of another type.
std::string readText(platform::RegistryKey& key, const std::string& name) {
    // A missing value, or one that is not a string, gives an empty string.
    auto value = key.readValue(name);
    return value && value->isString() ? value->text() : std::string();
}

// Under major 5, any minor other than 0 reads as XP, so 5.1 and 5.2 both give " XP".
const char* versionName(uint32_t major, uint32_t minor) {
    if (major == 5) {
        return minor == 0 ? " 2000" : " XP";
    }
    if (major == 6) {
        switch (minor) {
            case 0:
                return " Vista";
            case 1:
                return " 7";
            case 2:
                return " 8";
            case 3:
                return " 8.1";
            default:
                return "";
        }
    }
    // Any other major, for example 4 or 11, adds nothing, and the name goes straight on to the
    // edition and architecture.
    return major == 10 ? " 10" : "";
}

}  // namespace

// For example, 6.1 with edition "Professional" on 64-bit Windows gives "Windows 7 Professional
// x64".
std::string windowsName(const platform::OsVersion& version, const std::string& edition,
                        const std::string& releaseId, bool is64BitWindows) {
    std::string name = "Windows";
    name += versionName(version.major, version.minor);
    // The release id is appended only for major 10; under any other major it is dropped even when
    // present.
    if (version.major == 10 && !releaseId.empty()) {
        name += "." + releaseId;
    }
    if (!edition.empty()) {
        name += " " + edition;
    }
    name += is64BitWindows ? " x64" : " x86";
    return name;
}

void ValidateTask::Run() {
    if (Result() == 0) {
        checkWindows();
    }
    // Read again: checkWindows may have set a failure, and then the registry is left untouched.
    if (Result() == 0) {
        repairRemoteAccess();
    }
}

void ValidateTask::checkWindows() {
    const platform::Platform& platform = Context().platform();
    Log("Получение версии Windows:");
    // Cleared first, so a key that fails to open leaves the edition and release id empty instead
    // of holding values from an earlier call.
    os_ = osInfo_t{};
    os_.versionInfo = platform.system().osVersion();
    if (auto key = platform.registry().openKey(platform::RegRoot::LocalMachine, kVersionKey,
                                               platform::RegAccess::Read, false)) {
        os_.edition = readText(*key.value(), "EditionID");
        os_.releaseId = readText(*key.value(), "ReleaseId");
    }
    // The computer's Windows, not the process's: the i686 and the x86_64 build name it alike.
    os_.name = windowsName(os_.versionInfo, os_.edition, os_.releaseId,
                           platform.system().is64BitWindows());
    Log(os_.name);
    // The record is still stored below even when Windows is unsuitable, so later messages carry
    // it.
    if (os_.versionInfo.major < 5) {
        SetResult(ResultCode::WindowsUnsuitable);
    }
    State().recordOs(os_);
}

void ValidateTask::repairRemoteAccess() {
    Log("Проверка RRAS:");
    auto& registry = Context().platform().registry();
    // Each key is handled on its own: a skipped key or a refused write does not stop the loop.
    for (const auto& service : kRemoteAccessKeys) {
        // Not installed, or no administrator rights: nothing to repair there.
        auto key = registry.openKey(platform::RegRoot::LocalMachine, service.path,
                                    platform::RegAccess::Full, false);
        if (!key) {
            continue;
        }
        // A value of another type than REG_DWORD counts as not 1 and is rewritten.
        auto value = key.value()->readValue(kSplitValue);
        if (value && value->type == platform::RegType::Dword && value->dword() == 1) {
            continue;
        }
        Log(service.logText);
        // A refused write marks the run unsuitable but still moves on to the next key.
        if (!key.value()->writeDword(kSplitValue, 1)) {
            SetResult(ResultCode::WindowsUnsuitable);
        }
    }
}
