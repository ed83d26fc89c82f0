// Wine tier: what a program the installer starts inherits. The installer runs elevated in the
// environment of the user who started it; a script started the old way takes that environment
// (the user's folder first in PATH, the user's variables) and cmd.exe's delayed expansion from the
// user's registry. Started through startChild, in the product's cmd.exe form, it takes neither.
// Each table has the old way as its first row, to show that this world has the fault to close.
// (Wine needs nothing of the block to find its prefix: a child started with the system's
// environment alone runs in the same one.)
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "installer/services/command_interpreter.h"
#include "platform/child_process.h"
#include "platform/platform.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_processes.h"
#include "tests/wine/wine_test_util.h"

namespace {

using platform::win32::fromWide;
using platform::win32::toWide;

void writeText(const std::string& path, const std::string& text) {
    std::ofstream out(toWide(path).c_str(), std::ios::binary);
    out << text;
}

std::string readText(const std::string& path) {
    std::ifstream in(toWide(path).c_str(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool exists(const std::string& path) {
    return GetFileAttributesW(toWide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string variable(const wchar_t* name) {
    std::wstring value(32767, L'\0');
    const DWORD size =
        GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    value.resize(size);
    return fromWide(value);
}

// The value of NAME in the output of "set" (one "NAME=value" a line, names in any case); none
// when it is not there.
std::optional<std::string> valueIn(const std::string& setOutput, const std::string& name) {
    std::istringstream lines(setOutput);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.size() > name.size() && line[name.size()] == '=' &&
            CompareStringOrdinal(toWide(line.substr(0, name.size())).c_str(), -1,
                                 toWide(name).c_str(), -1, TRUE) == CSTR_EQUAL) {
            return line.substr(name.size() + 1);
        }
    }
    return std::nullopt;
}

// How a script is started.
enum class Start {
    Inherited,           // the old way: "cmd.exe /D /C ...", the installer's own environment
    DelayedExpansionOn,  // the same with /V:ON
    Product,             // commandInterpreterArguments through platform::startChild
};

const char* startName(Start start) {
    switch (start) {
        case Start::Inherited:
            return "inherited";
        case Start::DelayedExpansionOn:
            return "inherited, delayed expansion on";
        case Start::Product:
            break;
    }
    return "through startChild";
}

// Runs the script in its folder with cmd.exe of the system folder and waits for its end.
uint32_t runScript(platform::Platform& platform, Start start, const std::string& script) {
    const std::string cmd = platform::systemProgram(platform.system(), "cmd.exe").value_or("");
    platform::ProcessLaunch launch;
    launch.application = cmd;
    launch.workingDirectory = script.substr(0, script.find_last_of('\\'));
    launch.waitMs = 60000;
    if (start != Start::Product) {
        launch.commandLine = platform::quoteArgument(cmd) +
                             (start == Start::Inherited ? " /D /C" : " /D /V:ON /C") + " \"\"" +
                             script + "\"\"";
        auto outcome = platform.processes().create(launch);
        return outcome && outcome->exited ? outcome->exitCode : 0xFFFFFFFFu;
    }
    launch.commandLine =
        platform::quoteArgument(cmd) + " " + commandInterpreterArguments(script, "").value_or("");
    auto outcome = platform::startChild(platform, launch);
    return outcome && outcome->exited ? outcome->exitCode : 0xFFFFFFFFu;
}

class ChildProcessWine : public ::testing::Test {
protected:
    void SetUp() override {
        base_ = winetest::tempFolder() + "\\velmora-child-" + winetest::uniqueSuffix();
        ASSERT_TRUE(CreateDirectoryW(toWide(base_).c_str(), nullptr));
    }
    void TearDown() override {
        for (const std::string& file : made_) {
            DeleteFileW(toWide(file).c_str());
        }
        for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) {
            RemoveDirectoryW(toWide(*it).c_str());
        }
        RemoveDirectoryW(toWide(base_).c_str());
    }

    std::string folder(const std::string& name) {
        const std::string path = base_ + "\\" + name;
        CreateDirectoryW(toWide(path).c_str(), nullptr);
        folders_.push_back(path);
        return path;
    }
    std::string file(const std::string& path, const std::string& text) {
        writeText(path, text);
        made_.push_back(path);
        return path;
    }
    std::string output(const std::string& path) {
        made_.push_back(path);
        return readText(path);
    }

    platform::NativePlatform native;
    std::string base_;
    std::vector<std::string> made_;
    std::vector<std::string> folders_;
};

// The user's folder first in PATH holds an "xcopy.cmd" that leaves a marker, and the user has a
// variable of its own: the script calls xcopy by its bare name, as install.cmd does, and writes
// the variables it sees.
TEST_F(ChildProcessWine, AScriptSeesTheSystemsPathFirstAndNoneOfTheUsersVariables) {
    const std::string userBin = folder("user-bin");
    const std::string marker = base_ + "\\planted-ran";
    file(userBin + "\\xcopy.cmd", "@echo off\r\necho ran> \"" + marker + "\"\r\n");
    const std::string scripts = folder("scripts");
    const std::string script = file(scripts + "\\probe.cmd",
                                    "@echo off\r\n"
                                    "set > \"%~dp0set.txt\"\r\n"
                                    "xcopy /? >nul 2>&1\r\n"
                                    "exit /b 0\r\n");
    // The installer's own environment, as the user's session hands it over.
    const std::string oldPath = variable(L"PATH");
    const std::string oldPlanted = variable(L"VELMORA_PLANTED");
    ASSERT_TRUE(SetEnvironmentVariableW(L"PATH", toWide(userBin + ";" + oldPath).c_str()));
    ASSERT_TRUE(SetEnvironmentVariableW(L"VELMORA_PLANTED", L"1"));
    const std::string systemFolder = native.platform().system().systemFolder();
    const std::string windowsFolder = native.platform().system().windowsFolder();

    for (const Start start : {Start::Inherited, Start::Product}) {
        SCOPED_TRACE(startName(start));
        DeleteFileW(toWide(marker).c_str());
        EXPECT_EQ(runScript(native.platform(), start, script), 0u);
        const std::string set = output(scripts + "\\set.txt");
        ASSERT_FALSE(set.empty()) << "the script did not run";
        const bool inherited = start == Start::Inherited;

        EXPECT_EQ(exists(marker), inherited) << "the user's xcopy.cmd ran";
        EXPECT_EQ(valueIn(set, "VELMORA_PLANTED").has_value(), inherited) << set;
        const std::string path = valueIn(set, "PATH").value_or("<none>");
        const std::string systemFirst = systemFolder + ";" + windowsFolder + ";";
        EXPECT_EQ(path.rfind(systemFirst, 0) == 0, !inherited) << path;
        EXPECT_EQ(path.find(userBin) != std::string::npos, inherited) << path;
        if (!inherited) {
            EXPECT_EQ(valueIn(set, "TEMP"), windowsFolder + "\\Temp") << set;
            EXPECT_EQ(valueIn(set, "ComSpec"), systemFolder + "\\cmd.exe") << set;
            EXPECT_EQ(valueIn(set, "SystemRoot"), windowsFolder) << set;
        }
    }
    DeleteFileW(toWide(marker).c_str());
    SetEnvironmentVariableW(L"PATH", toWide(oldPath).c_str());
    SetEnvironmentVariableW(L"VELMORA_PLANTED",
                            oldPlanted.empty() ? nullptr : toWide(oldPlanted).c_str());
}

// The user switches delayed expansion on for every cmd.exe it starts (HKEY_CURRENT_USER
// "Software\Microsoft\Command Processor" DelayedExpansion=1): a line the script builds from a
// value with "!" would then be expanded again. /V:OFF keeps "!" a character whatever the value.
// Wine's cmd.exe does not read that value (it reads only DefaultColor there), so the first row
// starts cmd with /V:ON, the state the value gives on Windows; the value is set all the same, for
// the product's row to run against it where cmd reads it.
TEST_F(ChildProcessWine, DelayedExpansionStaysOffWhateverTheUsersRegistrySays) {
    const std::string scripts = folder("expansion");
    const std::string script = file(scripts + "\\probe.cmd",
                                    "@echo off\r\n"
                                    "set V=expanded\r\n"
                                    "echo !V!> \"%~dp0out.txt\"\r\n");
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Command Processor", 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    DWORD previous = 0;
    DWORD size = sizeof previous;
    const bool hadValue =
        RegQueryValueExW(key, L"DelayedExpansion", nullptr, nullptr,
                         reinterpret_cast<BYTE*>(&previous), &size) == ERROR_SUCCESS;
    const DWORD on = 1;
    ASSERT_EQ(RegSetValueExW(key, L"DelayedExpansion", 0, REG_DWORD,
                             reinterpret_cast<const BYTE*>(&on), sizeof on),
              ERROR_SUCCESS);

    for (const Start start : {Start::DelayedExpansionOn, Start::Product}) {
        SCOPED_TRACE(startName(start));
        EXPECT_EQ(runScript(native.platform(), start, script), 0u);
        EXPECT_EQ(output(scripts + "\\out.txt"),
                  start == Start::Product ? "!V!\r\n" : "expanded\r\n");
    }

    if (hadValue) {
        RegSetValueExW(key, L"DelayedExpansion", 0, REG_DWORD,
                       reinterpret_cast<const BYTE*>(&previous), sizeof previous);
    } else {
        RegDeleteValueW(key, L"DelayedExpansion");
    }
    RegCloseKey(key);
}

// The backend hands the block over as it is: the child sees these variables and no other of the
// parent's.
TEST(Win32ProcessesEnvironment, AChildSeesExactlyTheBlockItWasGiven) {
    platform::Win32Processes processes;
    wchar_t folder[MAX_PATH] = {};
    GetSystemDirectoryW(folder, MAX_PATH);
    const std::string cmd = fromWide(folder) + "\\cmd.exe";
    const std::string out =
        winetest::tempFolder() + "\\velmora-block-" + winetest::uniqueSuffix() + ".txt";
    ASSERT_TRUE(SetEnvironmentVariableW(L"VELMORA_PARENT_ONLY", L"1"));
    platform::ProcessLaunch launch;
    launch.application = cmd;
    launch.commandLine = platform::quoteArgument(cmd) + " /D /C set > \"" + out + "\"";
    launch.waitMs = 60000;
    launch.environment =
        std::vector<std::string>{"SystemRoot=" + variable(L"SystemRoot"), "VELMORA_GIVEN=1"};

    auto outcome = processes.create(launch);

    SetEnvironmentVariableW(L"VELMORA_PARENT_ONLY", nullptr);
    ASSERT_TRUE(outcome.ok()) << "code " << outcome.code();
    ASSERT_TRUE(outcome->exited);
    const std::string set = readText(out);
    DeleteFileW(toWide(out).c_str());
    EXPECT_FALSE(valueIn(set, "VELMORA_PARENT_ONLY").has_value()) << set;
    EXPECT_TRUE(valueIn(set, "VELMORA_GIVEN").has_value()) << set;
}

}  // namespace
