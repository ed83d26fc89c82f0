#pragma once

#include "platform/system.h"

namespace platform {

// What a POSIX host can tell of the facts the programs ask for. Windows-only facts are empty.
class PosixSystem : public System {
public:
    PosixSystem() = default;
    explicit PosixSystem(std::vector<std::string> args) : args_(std::move(args)) {}
    OsVersion osVersion() override { return {}; }
    bool isWow64() override { return false; }
    bool is64BitWindows() override { return false; }
    uint64_t totalPhysicalMemory() override;
    std::string windowsFolder() override { return {}; }
    std::string systemFolder() override { return {}; }
    std::string appDataFolder() override;
    std::string currentDirectory() override;
    std::vector<std::string> commandLineArgs() override { return args_; }
    std::string newGuid() override;
    uint32_t lastError() override;

private:
    std::vector<std::string> args_;
};

}  // namespace platform
