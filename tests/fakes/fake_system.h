#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/system.h"

namespace fakes {

// Facts of a made-up computer, every one settable. The defaults describe 32-bit Windows 10 22H2
// (build 19045) with 4 GiB, Windows in "C:\Windows" with its programs in "C:\Windows\system32",
// and a program started without arguments from "C:\Work". GUIDs come from a queue the test fills,
// then from a counter: "{00000000-0000-0000-0000-000000000001}", "...002", and so on.
class FakeSystem : public platform::System {
public:
    FakeSystem();

    platform::OsVersion osVersion() override;
    bool isWow64() override;
    // The fake plays a 32-bit process: 64-bit Windows exactly when it runs under WOW64.
    bool is64BitWindows() override { return isWow64(); }
    uint64_t totalPhysicalMemory() override;
    std::string windowsFolder() override;
    std::string systemFolder() override;
    std::string appDataFolder() override;
    std::string currentDirectory() override;
    std::vector<std::string> commandLineArgs() override;
    std::string newGuid() override;
    uint32_t lastError() override;

    void setOsVersion(platform::OsVersion version);
    void setOsVersion(uint32_t major, uint32_t minor, uint32_t build = 0);
    void setWow64(bool wow64);
    void setTotalPhysicalMemory(uint64_t bytes);
    // An empty folder stands for one Windows could not name.
    void setWindowsFolder(std::string folder);
    void setSystemFolder(std::string folder);
    void setAppDataFolder(std::string folder);
    void setCurrentDirectory(std::string folder);
    void setCommandLineArgs(std::vector<std::string> args);
    // Split as Windows splits it (splitCommandLine).
    void setCommandLine(const std::string& commandLine);
    void queueGuids(const std::vector<std::string>& guids);
    void setLastError(uint32_t code);

    // How many GUIDs were handed out.
    int guidsIssued() const;

private:
    mutable std::mutex mutex_;
    platform::OsVersion version_;
    bool wow64_ = false;
    uint64_t memory_ = 4ull << 30;
    std::string windowsFolder_ = "C:\\Windows";
    std::string systemFolder_ = "C:\\Windows\\system32";
    std::string appDataFolder_ = "C:\\Users\\User\\AppData\\Roaming";
    std::string currentDirectory_ = "C:\\Work";
    std::vector<std::string> args_;
    std::deque<std::string> guids_;
    uint64_t guidCounter_ = 0;
    int guidsIssued_ = 0;
    uint32_t lastError_ = 0;
};

}  // namespace fakes
