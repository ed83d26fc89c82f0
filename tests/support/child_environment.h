#pragma once

#include <algorithm>
#include <string>

#include "platform/files.h"
#include "platform/processes.h"
#include "platform/registry.h"
#include "platform/system_environment.h"
#include "tests/fakes/fake_registry.h"
#include "tests/fakes/fake_system.h"

namespace testsupport {

// The user's own variable and folder, planted where a user can put them: in
// HKEY_CURRENT_USER\Environment (Windows adds them to every process the user starts, the installer
// included) with the user's folder first in Path. The machine's environment holds what Windows
// puts there, and TEMP in the user's profile, as an older image may have it.
inline constexpr const char* kPlantedVariable = "VELMORA_PLANTED";
inline constexpr const char* kUserFolder = "C:\\Users\\kassa\\bin";

inline void plantUserEnvironment(fakes::FakeRegistry& registry) {
    registry.setString(platform::RegRoot::CurrentUser, "Environment", "Path",
                       std::string(kUserFolder) + ";C:\\Windows\\system32");
    registry.setString(platform::RegRoot::CurrentUser, "Environment", kPlantedVariable, "1");
    registry.setString(platform::RegRoot::LocalMachine, platform::kMachineEnvironmentKey, "Path",
                       "C:\\Windows\\system32;C:\\Windows;C:\\Windows\\System32\\Wbem");
    registry.setString(platform::RegRoot::LocalMachine, platform::kMachineEnvironmentKey, "OS",
                       "Windows_NT");
    registry.setString(platform::RegRoot::LocalMachine, platform::kMachineEnvironmentKey, "TEMP",
                       "C:\\Users\\kassa\\AppData\\Local\\Temp");
}

// What is wrong with the environment a program was started with; empty when nothing is: it must
// be given (none is the installer's own, which came from the user), hold the machine's variables
// and none of the user's, and begin Path with the system folder and the Windows folder, with
// TEMP and TMP the Windows folder's Temp.
inline std::string childEnvironmentFault(const platform::ProcessLaunch& launch,
                                         platform::System& system) {
    if (!launch.environment) {
        return "the installer's own environment is inherited";
    }
    const auto& entries = *launch.environment;
    const auto has = [&](const std::string& entry) {
        return std::find(entries.begin(), entries.end(), entry) != entries.end();
    };
    for (const std::string& entry : entries) {
        if (entry.rfind(std::string(kPlantedVariable) + "=", 0) == 0 ||
            entry.find(kUserFolder) != std::string::npos) {
            return "the user's " + entry;
        }
    }
    const std::string path = "Path=" + system.systemFolder() + ";" + system.windowsFolder() + ";";
    if (std::none_of(entries.begin(), entries.end(),
                     [&](const std::string& e) { return e.rfind(path, 0) == 0; })) {
        return "no entry begins with " + path;
    }
    const std::string temp = platform::joinPath(system.windowsFolder(), "Temp");
    for (const std::string& wanted :
         {"TEMP=" + temp, "TMP=" + temp, std::string("OS=Windows_NT")}) {
        if (!has(wanted)) {
            return "no " + wanted;
        }
    }
    return "";
}

}  // namespace testsupport
