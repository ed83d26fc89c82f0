/*
 * Implements platform::System for tests with fields that hold the fake computer's facts. Every
 * getter and setter takes the one mutex, so a test can change a fact while the code under test
 * reads it from another thread. The constructor fills in the OS version and a single command-line
 * argument; the other defaults are member initializers in the header. newGuid first hands out the
 * GUIDs a test queued, in order, and then numbered ones from a counter; guidsIssued counts both
 * kinds.
 */
#include "tests/fakes/fake_system.h"

#include <cstdio>
#include <utility>

namespace fakes {

// The only argument is the program path, so the default is a program started without arguments.
FakeSystem::FakeSystem() : args_{"C:\\Work\\Velmora Installer.exe"} {
    version_.major = 10;
    version_.minor = 0;
    version_.build = 19045;
    // The three-argument setOsVersion leaves platformId as set here; only the OsVersion overload
    // replaces it.
    version_.platformId = 2;
}

platform::OsVersion FakeSystem::osVersion() {
    std::lock_guard lock(mutex_);
    return version_;
}

bool FakeSystem::isWow64() {
    std::lock_guard lock(mutex_);
    return wow64_;
}

uint64_t FakeSystem::totalPhysicalMemory() {
    std::lock_guard lock(mutex_);
    return memory_;
}

std::string FakeSystem::windowsFolder() {
    std::lock_guard lock(mutex_);
    return windowsFolder_;
}

std::string FakeSystem::systemFolder() {
    std::lock_guard lock(mutex_);
    return systemFolder_;
}

std::string FakeSystem::appDataFolder() {
    std::lock_guard lock(mutex_);
    return appDataFolder_;
}

std::string FakeSystem::currentDirectory() {
    std::lock_guard lock(mutex_);
    return currentDirectory_;
}

std::vector<std::string> FakeSystem::commandLineArgs() {
    std::lock_guard lock(mutex_);
    return args_;
}

// Every call counts in guidsIssued_, whether the GUID comes from the queue or from the counter.
std::string FakeSystem::newGuid() {
    std::lock_guard lock(mutex_);
    ++guidsIssued_;
    if (!guids_.empty()) {
        std::string guid = std::move(guids_.front());
        guids_.pop_front();
        return guid;
    }
    // The counter goes up before formatting, so the first generated GUID ends in 000000000001 and
    // the 26th ends in 00000000001A (12 uppercase hex digits, zero-padded).
    ++guidCounter_;
    char text[40];
    std::snprintf(text, sizeof(text), "{00000000-0000-0000-0000-%012llX}",
                  static_cast<unsigned long long>(guidCounter_));
    return text;
}

uint32_t FakeSystem::lastError() {
    std::lock_guard lock(mutex_);
    return lastError_;
}

void FakeSystem::setOsVersion(platform::OsVersion version) {
    std::lock_guard lock(mutex_);
    version_ = std::move(version);
}

// platformId keeps its current value.
void FakeSystem::setOsVersion(uint32_t major, uint32_t minor, uint32_t build) {
    std::lock_guard lock(mutex_);
    version_.major = major;
    version_.minor = minor;
    version_.build = build;
}

void FakeSystem::setWow64(bool wow64) {
    std::lock_guard lock(mutex_);
    wow64_ = wow64;
}

void FakeSystem::setTotalPhysicalMemory(uint64_t bytes) {
    std::lock_guard lock(mutex_);
    memory_ = bytes;
}

void FakeSystem::setWindowsFolder(std::string folder) {
    std::lock_guard lock(mutex_);
    windowsFolder_ = std::move(folder);
}

void FakeSystem::setSystemFolder(std::string folder) {
    std::lock_guard lock(mutex_);
    systemFolder_ = std::move(folder);
}

void FakeSystem::setAppDataFolder(std::string folder) {
    std::lock_guard lock(mutex_);
    appDataFolder_ = std::move(folder);
}

void FakeSystem::setCurrentDirectory(std::string folder) {
    std::lock_guard lock(mutex_);
    currentDirectory_ = std::move(folder);
}

void FakeSystem::setCommandLineArgs(std::vector<std::string> args) {
    std::lock_guard lock(mutex_);
    args_ = std::move(args);
}

// The lock is taken only inside setCommandLineArgs, so the split itself runs unlocked.
void FakeSystem::setCommandLine(const std::string& commandLine) {
    setCommandLineArgs(platform::splitCommandLine(commandLine));
}

// Appends at the back, so GUIDs queued by earlier calls come out first; an empty vector changes
// nothing.
void FakeSystem::queueGuids(const std::vector<std::string>& guids) {
    std::lock_guard lock(mutex_);
    guids_.insert(guids_.end(), guids.begin(), guids.end());
}

void FakeSystem::setLastError(uint32_t code) {
    std::lock_guard lock(mutex_);
    lastError_ = code;
}

// The mutex is mutable, so this const method can still lock it.
int FakeSystem::guidsIssued() const {
    std::lock_guard lock(mutex_);
    return guidsIssued_;
}

}  // namespace fakes
